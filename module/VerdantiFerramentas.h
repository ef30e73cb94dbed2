#pragma once
// The commands source file: the readers that turn an open drawing into the
// land-use engine's two inputs. Both read only, keep nothing and accept a null
// drawing (no drawing open), for which they make no host call.
#include "landuse/LandTable.h"
#include "landuse/UsageTable.h"

class ZavriDesenho;

// The table configuration stored under "gerarTabela", or the defaults (also in
// place of one the table refuses, see LandTable::readConfig).
LandTable::Config verdantiConfigDoDesenho(ZavriDesenho* desenho);

// Every object with its layer, in index order and unfiltered, the layer list
// and the layers switched on.
UsageTable::Input verdantiEntradaDoDesenho(ZavriDesenho* desenho);

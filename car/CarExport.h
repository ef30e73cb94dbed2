#pragma once
// Exportar SHP para o CAR: the closed polygons of one layer, or of the selection, as the zipped
// shapefile the registry takes; a layer with open lines only is offered as a line shapefile.
#include "formats/ShpExport.h"

#include <QString>

class ZavriDesenho;

// The objects of the source, open and closed alike, read as every command reads the drawing
// (verdantiPontos: vertices that cannot be measured dropped, *danificados counting the objects
// that lost any): source 0, the selected objects in selection order; any other source, every
// object whose layer is exactly `camada` (switched on or not), in index order.
QList<ShpExport::Ring> poligonosDoCar(ZavriDesenho* desenho, int fonte, const QString& camada,
                                      int* danificados = nullptr);

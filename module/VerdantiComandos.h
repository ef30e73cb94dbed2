#pragma once
// The command functions the module's typed commands and menu entries start. Each takes the
// host the module was installed on (never null), runs on the GUI thread and reports to the
// user itself; none of them throws.
#include <QString>
#include <QStringList>

class ZavriDesenho;
class ZavriHost;

void verdantiGerarTabela(ZavriHost* host);

void verdantiExportarUsoSolo(ZavriHost* host);
// Writes base + ".gpkg" and/or base + "_shp.zip" without any user interface; error and files may
// be null, files receives the paths written in writing order.
bool verdantiExportarUsoSoloPara(ZavriDesenho* drawing, int zone, const QString& base, bool gpkg, bool shp,
                                 bool geographic, QString* error, QStringList* files);

void verdantiInserirApp(ZavriHost* host);
void verdantiInserirEstrada(ZavriHost* host);
void verdantiExportarCar(ZavriHost* host);
void verdantiImportarCar(ZavriHost* host);
void verdantiBiomaImovel(ZavriHost* host);
void verdantiAreaConsolidada(ZavriHost* host);

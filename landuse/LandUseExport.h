#pragma once
// The land-use features of a property as GIS layers: one layer per feature group of
// the table configuration, written as a GeoPackage or as a ZIP of shapefiles.
// Qt Core and Qt Sql only; no host call.
#include <QColor>
#include <QString>
#include <QVector>

#include "LandTable.h"
#include "UsageTable.h"
#include "formats/Geometria.h"

namespace LandUseExport {

using Ring = UsageTable::Ring;

// Every feature written is what its ring fills by the even-odd rule, as the table measures it
// (Geometria::polygonsOf): a keyhole ring leaves as a polygon with holes, a ring that crosses
// itself as the pieces it encloses. Every area field is measured on those polygons.
struct Layer {
    QString name;           // the group's name, unchanged: the "feicao" of every record
    QString table;          // table name in the GeoPackage, base name of the shapefiles
    QColor color;           // the group's colour, for the GeoPackage style
    QVector<Ring> rings;    // cleaned, closed exactly, at least 4 points each, each filling some area
    QVector<double> areas;  // area of what each ring fills, in m², same order as rings
};

struct Data {
    QVector<Layer> layers;     // group order; only layers with rings; tables distinct ignoring case
    // The property as the table measures it: the union of what the rings of the first
    // (perimeter) group fill, in m².
    double perimeterArea = 0;
    int skipped = 0;   // polylines of matching switched-on layers that are not closed
    int unfilled = 0;  // closed ones that fill nothing (an outline traced twice): no feature
};

// The export layers of the drawing: closed rings on switched-on layers of each group.
Data collect(const UsageTable::Input& input, const QVector<LandTable::Group>& groups);

// An ASCII name usable as a database table and file name. Names that SQLite or the
// GeoPackage reserve get the "f_" prefix like names that start with a digit.
QString tableName(const QString& name);

// One polygon shapefile per layer, with its own attribute table, in one ZIP. geographic
// writes SIRGAS 2000 degrees, otherwise the drawing's metres of southern UTM zone `zone`.
bool writeShapefileZip(const QString& zipPath, const Data& data, bool geographic, int zone, QString* error);

// The layers as one GeoPackage with a QGIS style per layer. The file at path is replaced
// only when the whole database was written and committed.
bool writeGeoPackage(const QString& path, const Data& data, bool geographic, int zone, QString* error);

namespace detail {

// What each ring of the layer fills (Geometria::polygonsOf, in drawing metres) and the area
// of each, the figures written beside it. Fails, with the reason in *error, when the polygons
// cannot be worked out or a ring fills nothing.
bool polygons(const Layer& layer, QVector<Geometria::Rings>* pieces, QVector<double>* areas, QString* error);

}  // namespace detail

}  // namespace LandUseExport

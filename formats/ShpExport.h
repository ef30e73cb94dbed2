#pragma once
// Polygon and line shapefiles (.shp, .shx, .dbf, .prj) for GIS programs and the
// rural environmental registry, the checks the registry needs before it accepts
// polygons, and the conversion of drawing metres (southern UTM, SIRGAS 2000) to
// geographic degrees. Qt Core only; no GIS library.
#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "Geometria.h"
#include "Zip.h"

namespace ShpExport {

// Drawing metres, x = easting, y = northing; a closed polyline repeats its
// first vertex at the end.
using Ring = QList<QPointF>;

// What the polygon checks kept and found. The numbers in the warnings are
// positions among the kept rings (1-based), not among the input objects.
struct Result {
    int polygons = 0;    // kept closed rings
    int openLines = 0;   // objects whose ends lie more than 0.01 apart
    int degenerate = 0;  // empty objects and objects with too few distinct points
    QStringList warnings;
};

// Classifies the objects and tests the kept rings for self-crossings and for
// overlaps between them, each ring judged as the polygons it fills by the
// even-odd rule, as build writes it. A ring crosses itself where two of its edges
// cross, and also where it passes through one of its own vertices from one side
// of itself to the other (GEOS's ring self-intersection); touching itself, as a
// keyhole ring does along its cut, is no crossing. Rings that only share
// boundary (neighbouring parcels) never overlap; the checks warn and never drop
// a ring. Any finite or non-finite coordinates are taken without failing.
Result check(const QList<Ring>& objects);

// The number of closed polygons an export would write (check().polygons),
// without the crossing and overlap tests: for dialogs that only count.
int countPolygons(const QList<Ring>& objects);

// Drawing metres of the southern UTM zone `zone` to (longitude, latitude) in
// degrees on GRS 1980. Northings above 10000000 lie north of the equator.
QPointF utmSouthToLonLat(const QPointF& eastNorth, int zone);

// The pieces of one polygon record in drawing metres (each an outer ring followed by its holes)
// taken to degrees in place, ring for ring: a vertex all but on another ring's side is first made
// a vertex of that side (Geometria::withNearPointsShared), so rings that touch in metres touch at
// that one point in degrees too instead of crossing. False when pieces that make a valid polygon
// in metres make none once converted (Geometria::isValidPolygon), a file the registry and GIS
// programs would refuse: the caller writes no file.
bool piecesToLonLat(QVector<Geometria::Rings>& pieces, int zone);

// The refusal of polygon `number` (1-based) that piecesToLonLat found invalid in degrees.
QString invalidInDegrees(int number);

// The WKT of the .prj: geographic SIRGAS 2000, or SIRGAS 2000 / UTM zone `zone` S.
QString prjText(bool geographic, int zone);

// The lines without non-finite or repeated points; lines left with fewer than
// two points are dropped.
QList<Ring> linhasLimpas(const QList<Ring>& lines);
int countLines(const QList<Ring>& lines);

// One field of a .dbf table: its name (at most 10 ASCII characters), type 'C' (text) or 'N'
// (number), width in bytes and, for numbers, decimals.
struct DbfField {
    QByteArray name;
    char type;
    int length;
    int decimals;
};

// A dBASE III table (.dbf) dated by detail::now(), one record per row and one value per field
// in field order: text as UTF-8, cut at a character's boundary to the width and padded with
// blanks; numbers in fixed point, right-aligned. A null value, or a number too wide for its
// field, is left blank (no value) rather than widening the record or writing a wrong number.
QByteArray dbfTable(const QList<DbfField>& fields, const QList<QVariantList>& rows);

// The parts of one shapefile record, each at least two points.
using Parts = QList<Ring>;

// The four files .shp, .shx, .dbf, .prj of one shapefile, in that order, named
// baseName + extension. shapeType is 5 (polygon) or 3 (polyline); every record
// is written as given, its parts in order. geographic and zone only choose the
// .prj text. The .dbf holds one numeric field "ID", 1..n.
ZipContents writeShapes(const QList<Parts>& records, int shapeType, const QString& baseName, bool geographic, int zone);
// Every shape one part.
ZipContents writeShapes(const QList<Ring>& shapes, int shapeType, const QString& baseName, bool geographic, int zone);

// A polyline shapefile archive of the cleaned lines; count (when given) receives
// how many were written, also when none.
bool writeLinesZip(const QString& zipPath, const QList<Ring>& lines, const QString& baseName, bool geographic,
                   int zone, int* count, QString* error);

// The polygon shapefile of the rings the checks keep, converted to degrees when
// geographic. result (when given) is reset and receives the counts and warnings;
// record i is the i-th kept ring, written as the polygons it fills by the even-odd
// rule (Geometria::polygonsOf), as the registry and GIS programs read a polygon: a
// keyhole ring as its outer ring and its holes, a ring whose region falls apart as
// several polygons; outer rings clockwise, holes counter-clockwise. A ring that
// encloses no area is written as it is, and named in the warnings.
// Empty where writeZip would refuse a polygon that is no valid one once in degrees.
ZipContents build(const QList<Ring>& rings, const QString& baseName, bool geographic, int zone, Result* result);

// The polygon shapefile of records already worked out, each as Geometria's functions give its
// pieces in drawing metres (an outer ring counter-clockwise, its holes clockwise), written as
// build writes a record: converted to degrees when geographic, outer rings clockwise, holes
// counter-clockwise. No check and no cleaning: for callers that measured what they write. In
// degrees, a record that piecesToLonLat finds invalid gives no files at all, and *error (when
// given) says which.
ZipContents writePolygons(const QList<Parts>& records, const QString& baseName, bool geographic, int zone,
                          QString* error = nullptr);

// build, written as a ZIP; refuses (no file) when no closed polygon is left, the
// polygons cannot be worked out, or one of them is invalid once in degrees.
bool writeZip(const QString& zipPath, const QList<Ring>& rings, const QString& baseName, bool geographic, int zone,
              Result* result, QString* error);

namespace detail {

// The cleaning and classification shared by check and build: adds to the
// counters and warnings of `result` (never to `polygons`) and returns the kept
// rings, cleaned and closed exactly, in input order. `withTests` false skips the
// self-crossing and overlap tests.
QList<Ring> collect(const QList<Ring>& objects, Result* result, bool withTests = true);

// The .dbf date and the ZIP time stamps come from one clock, the ZIP writer's.
using OdsWriter::detail::Clock;
using OdsWriter::detail::now;
using OdsWriter::detail::setClock;

}  // namespace detail

}  // namespace ShpExport

#pragma once
// The module's toolbar icons, painted with QPainter primitives instead of shipped image files.
// Each painter works in the icon's 40 x 40 logical square that the host prepares, draws with
// the colour the host picks for its current theme (three icons use only the host's preset pen
// and brush) and keeps no state between calls.
class QColor;
class QPainter;

namespace VerdantiIcones {

using Pintor = void (*)(QPainter& p, const QColor& c);

void usageTable(QPainter& p, const QColor& c);   // "usagetable"
void appBuffer(QPainter& p, const QColor& c);    // "appbuffer"
void road(QPainter& p, const QColor& c);         // "road"
void landUse(QPainter& p, const QColor& c);      // "landuse"
void carShp(QPainter& p, const QColor& c);       // "carshp"
void carExtrair(QPainter& p, const QColor& c);   // "carextrair"
void consolidada(QPainter& p, const QColor& c);  // "consolidada"
void bioma(QPainter& p, const QColor& c);        // "bioma"
void satelite(QPainter& p, const QColor& c);     // "satelite"

}  // namespace VerdantiIcones

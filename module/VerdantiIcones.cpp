/*
 * Paints the toolbar icons as vector shapes in a 40 x 40 square, mixing fixed fill colours with
 * the theme colour or the pen already set on the painter. Later shapes cover earlier ones, so the
 * order of calls is part of each picture. Where a painter needs the host's pen or brush again,
 * save and restore bracket the changes. bioma and satelite set a pen after their restore and
 * return with it still in place.
 */
#include "VerdantiIcones.h"

#include <QColor>
#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPen>
#include <QPointF>
#include <QRectF>

namespace VerdantiIcones {
namespace {

// Square caps and bevel joins keep the thin outlines crisp at toolbar sizes.
QPen pen(const QColor& col, qreal w, Qt::PenStyle style = Qt::SolidLine)
{
    // The width is in logical units, so outlines scale together with the icon.
    return QPen(QBrush(col), w, style, Qt::SquareCap, Qt::BevelJoin);
}

// Alpha is opaque by default; the fills here pass 150 to 210 so that what lies beneath shows
// through.
QColor rgba(int r, int g, int b, int a = 255) { return QColor(r, g, b, a); }

// Taking the array by reference lets N be deduced from a braced list of points. drawPolygon joins
// the last point to the first, so callers do not repeat it.
template <int N>
void polygon(QPainter& p, const QPointF (&pts)[N])
{
    p.drawPolygon(pts, N, Qt::OddEvenFill);
}

}  // namespace

void usageTable(QPainter& p, const QColor&)
{
    p.drawRect(QRectF(4, 6, 32, 28));
    p.drawLine(QLineF(4, 13, 36, 13));
    p.drawLine(QLineF(4, 20, 36, 20));
    p.drawLine(QLineF(4, 27, 36, 27));
    p.drawLine(QLineF(24, 6, 24, 34));
    // Keeps the host's pen for the three short lines after the restore, which would be invisible
    // with NoPen.
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(QStringLiteral("#2e7d32")));
    // The swatches step by 7 like the grid lines, each starting 2 below its line: 13 + 2 = 15,
    // then 22 and 29. The short lines beside them run at mid-height, 15 + 1.5 = 16.5.
    p.drawRect(QRectF(7, 15, 4, 3));
    p.setBrush(QColor(QStringLiteral("#c0a35a")));
    p.drawRect(QRectF(7, 22, 4, 3));
    p.setBrush(QColor(QStringLiteral("#f9a825")));
    p.drawRect(QRectF(7, 29, 4, 3));
    p.restore();
    p.drawLine(QLineF(13, 16.5, 21, 16.5));
    p.drawLine(QLineF(13, 23.5, 21, 23.5));
    p.drawLine(QLineF(13, 30.5, 21, 30.5));
}

void appBuffer(QPainter& p, const QColor& c)
{
    const QColor faixa = rgba(0x66, 0xbb, 0x6a, 150);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(faixa);
    p.drawEllipse(QRectF(2, 2, 18, 18));
    QPainterPath rio;
    // The curve starts at (11, 11), the centre of both the large circle and the small one drawn
    // last.
    rio.moveTo(11, 11);
    rio.cubicTo(QPointF(18, 20), QPointF(24, 22), QPointF(37, 34));
    QPainterPathStroker stroker;
    stroker.setWidth(12);
    stroker.setCapStyle(Qt::FlatCap);
    // createStroke turns the curve into an outline 12 wide, 6 to each side, which can be filled
    // like any shape. It is a separate fill from the circle, so the half-transparent green is
    // denser where they overlap.
    p.drawPath(stroker.createStroke(rio));
    p.setPen(pen(QColor(QStringLiteral("#1e88e5")), 2.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(rio);
    p.setPen(pen(c, 1.2));
    p.setBrush(QColor(QStringLiteral("#1e88e5")));
    p.drawEllipse(QRectF(8.6, 8.6, 4.8, 4.8));
    p.restore();
}

void road(QPainter& p, const QColor& c)
{
    p.save();
    QPainterPath faixa;
    faixa.moveTo(3, 31);
    faixa.cubicTo(QPointF(14, 27), QPointF(18, 14), QPointF(37, 9));
    faixa.lineTo(37, 17);
    // The lower edge runs back from right to left, so both edges and the closing line form a
    // single loop.
    faixa.cubicTo(QPointF(22, 21), QPointF(18, 33), QPointF(3, 38));
    faixa.closeSubpath();
    p.setPen(pen(c, 1.3));
    p.setBrush(rgba(0xff, 0xb3, 0x00, 200));
    p.drawPath(faixa);
    QPainterPath eixo;
    // The axis starts and ends midway between the edges: 34.5 between 31 and 38, 13 between 9 and
    // 17.
    eixo.moveTo(3, 34.5);
    eixo.cubicTo(QPointF(16, 30), QPointF(20, 17), QPointF(37, 13));
    p.setPen(pen(QColor(QStringLiteral("#d32f2f")), 1.6, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawPath(eixo);
    p.restore();
}

void landUse(QPainter& p, const QColor& c)
{
    p.save();
    p.setPen(pen(c, 1.4));
    p.setBrush(rgba(0x2e, 0x7d, 0x32, 170));
    polygon(p, {QPointF(4, 8), QPointF(18, 5), QPointF(20, 20), QPointF(5, 22)});
    p.setBrush(rgba(0xc0, 0xa3, 0x5a, 190));
    // Shares the edge from (5, 22) to (20, 20) with the parcel above, so no gap shows; move those
    // points in both.
    polygon(p, {QPointF(5, 22), QPointF(20, 20), QPointF(22, 34), QPointF(6, 35)});
    p.restore();
    // The arrow keeps the host's own pen: it reads as "out of the program", not as a parcel.
    p.drawLine(QLineF(24, 20, 37, 20));
    p.drawLine(QLineF(32, 15, 37, 20));
    p.drawLine(QLineF(32, 25, 37, 20));
}

void carShp(QPainter& p, const QColor&)
{
    const QPointF poligono[] = {QPointF(5, 14), QPointF(17, 6), QPointF(28, 12), QPointF(24, 30), QPointF(8, 28)};
    polygon(p, poligono);
    // Centres a 3 x 3 handle on each vertex, reading the same array as the outline so the two
    // cannot drift apart.
    for (const QPointF& v : poligono)
        p.drawRect(QRectF(v.x() - 1.5, v.y() - 1.5, 3, 3));
    p.drawRoundedRect(QRectF(26, 22, 12, 14), 1.5, 1.5, Qt::AbsoluteSize);
    p.drawLine(QLineF(29, 26, 35, 26));
    p.drawLine(QLineF(29, 30, 35, 30));
    p.drawLine(QLineF(18, 19, 30, 19));
    p.drawLine(QLineF(26, 15, 30, 19));
}

void carExtrair(QPainter& p, const QColor&)
{
    p.drawRoundedRect(QRectF(3, 4, 13, 17), 1.5, 1.5, Qt::AbsoluteSize);
    p.drawLine(QLineF(6, 9, 13, 9));
    p.drawLine(QLineF(6, 13, 13, 13));
    p.drawLine(QLineF(6, 17, 11, 17));
    p.drawLine(QLineF(16, 13, 25, 13));
    p.drawLine(QLineF(21, 9, 25, 13));
    p.drawLine(QLineF(21, 17, 25, 13));
    p.save();
    // Only the brush changes, so the parcel is still outlined with the host's pen.
    p.setBrush(rgba(0x2e, 0x7d, 0x32, 170));
    polygon(p, {QPointF(18, 24), QPointF(30, 19), QPointF(37, 28), QPointF(31, 37), QPointF(19, 35)});
    p.restore();
}

void consolidada(QPainter& p, const QColor& c)
{
    const QPointF imovel[] = {QPointF(3, 4), QPointF(21, 3), QPointF(21, 20), QPointF(3, 21)};
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(rgba(0xff, 0xaa, 0x00, 200));
    polygon(p, imovel);
    p.setBrush(QColor(0x38, 0x8e, 0x3c));
    // Painted over the property's fill, since the order alone makes it look cut out.
    polygon(p, {QPointF(13, 3), QPointF(21, 3), QPointF(21, 12), QPointF(15, 10)});
    // The outline goes last so the piece taken out does not cover the property's edge.
    p.setPen(pen(c, 1.4));
    p.setBrush(Qt::NoBrush);
    polygon(p, imovel);
    p.restore();
}

void bioma(QPainter& p, const QColor& c)
{
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(rgba(0x4c, 0xaf, 0x50, 200));
    polygon(p, {QPointF(4, 6), QPointF(36, 6), QPointF(36, 16), QPointF(4, 28)});
    // Meets the first area along the line from (4, 28) to (36, 16); together they fill the frame
    // drawn below exactly.
    p.setBrush(rgba(0xd4, 0xa6, 0x2a, 210));
    polygon(p, {QPointF(4, 28), QPointF(36, 16), QPointF(36, 34), QPointF(4, 34)});
    p.restore();
    p.setPen(pen(c, 1.3));
    // Without a brush the frame and the property outline leave the two areas visible.
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(4, 6, 32, 28));
    p.setPen(pen(QColor(0xc8, 0x00, 0xa0), 2.2));
    polygon(p, {QPointF(12, 12), QPointF(28, 14), QPointF(30, 28), QPointF(14, 30)});
}

void satelite(QPainter& p, const QColor& c)
{
    p.save();
    // Moves the origin to the icon's centre before turning, so the satellite spins about its own
    // middle and its parts can be laid out symmetrically around 0. Body and panels leave gaps from
    // 4 to 6 on both sides, which the last two short lines bridge.
    p.translate(20, 20);
    p.rotate(-35);
    p.setPen(pen(c, 1.4));
    p.setBrush(rgba(0xff, 0xc1, 0x07, 210));
    p.drawRect(QRectF(-4, -5, 8, 10));
    p.setBrush(rgba(0x1e, 0x88, 0xe5, 200));
    p.drawRect(QRectF(-16, -3.5, 10, 7));
    p.drawRect(QRectF(6, -3.5, 10, 7));
    p.drawLine(QLineF(-11, -3.5, -11, 3.5));
    p.drawLine(QLineF(11, -3.5, 11, 3.5));
    p.drawLine(QLineF(-6, 0, -4, 0));
    p.drawLine(QLineF(4, 0, 6, 0));
    p.restore();
    // The signal arcs stay upright: only the satellite itself is turned.
    p.setPen(pen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock: starting at
    // -90 and spanning 90 draws the lower right quarter.
    p.drawArc(QRectF(22, 22, 10, 10), -90 * 16, 90 * 16);
    p.drawArc(QRectF(20, 20, 16, 16), -90 * 16, 90 * 16);
}

}  // namespace VerdantiIcones

/*
 * Shows a drawing and turns mouse and keyboard input into answers to the drawing's pending
 * requests, into polylines of its own, or into a selection. The current mode is not stored as a
 * setting: mode() derives it from the drawing's requests each time, and syncMode drops collected
 * vertices when it has changed. Clicks reach clickAt, Enter reaches finish and Esc reaches cancel;
 * these three sync before acting and again afterwards, because completing a request may change the
 * mode. Geometry is kept in world units with y upwards, and toScreen and toWorld convert it
 * through center_ and scale_.
 */
#include "Canvas.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace StandinApp {

namespace {

// Distance from p to the nearest point of the segment, not of the endless line through it: t is
// clamped to 0..1. For a = (0,0), b = (10,0) and p = (13,4), t is cut from 1.3 to 1, and the
// distance is hypot(3,4) = 5. Equal end points give t = 0 instead of a division by zero.
double segmentDistance(const QPointF& p, const QPointF& a, const QPointF& b)
{
    const QPointF ab = b - a;
    const double len2 = QPointF::dotProduct(ab, ab);
    const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / len2, 0.0, 1.0) : 0.0;
    const QPointF q = a + t * ab - p;
    return std::hypot(q.x(), q.y());
}

}  // namespace

Canvas::Canvas(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("zavridaCanvas"));
    // Without tracking, Qt sends move events only while a button is held, and neither the rubber
    // band nor the cursor position would follow a free mouse.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(320, 240);
}

void Canvas::setDrawing(Standin::Desenho* drawing)
{
    drawing_ = drawing;
    own_ = false;
    // Cleared here and not left to syncMode, which would notice nothing if the old and the new
    // drawing happened to be in the same mode.
    vertices_.clear();
    marks_.clear();
    fitted_ = false;
    fit();
}

void Canvas::setDark(bool dark)
{
    dark_ = dark;
    update();
}

// Centres the view on the points of entities, texts and point marks, and scales it to fit. Layers
// that are switched off count too, while tables, the preview and the sketch do not.
void Canvas::fit()
{
    // The box starts inside out, so the first point sets all four sides, and a box that is still
    // inverted afterwards means there was nothing to measure.
    double x0 = std::numeric_limits<double>::max(), y0 = x0, x1 = -x0, y1 = -x0;
    auto grow = [&](const QPointF& p) {
        x0 = std::min(x0, p.x());
        y0 = std::min(y0, p.y());
        x1 = std::max(x1, p.x());
        y1 = std::max(y1, p.y());
    };
    if (drawing_) {
        for (const Standin::Entity& e : drawing_->entities())
            for (const QPointF& p : e.points)
                grow(p);
        for (const ZavriTexto& t : drawing_->texts())
            grow(t.position);
        for (const ZavriPonto& p : drawing_->points())
            grow(p.position);
    }
    if (x0 > x1) {
        center_ = QPointF(500000, 7400000);  // nothing drawn yet: somewhere in a southern zone
        scale_ = 0.2;
    } else {
        center_ = QPointF((x0 + x1) / 2, (y0 + y1) / 2);
        // The smaller ratio keeps both directions in view, with 8% to spare: 100 by 50 units in an
        // 800 by 600 widget gives 0.92 * min(8, 12) = 7.36 pixels per unit. The floor of 1.0
        // avoids dividing by zero for a single point or a straight horizontal or vertical line.
        scale_ = 0.92 * std::min(width() / std::max(x1 - x0, 1.0), height() / std::max(y1 - y0, 1.0));
    }
    // With no width yet the scale is useless, so the flag stays false and the next resize fits
    // again.
    fitted_ = width() > 0;
    update();
}

// World y grows upwards and screen y downwards, hence the minus sign. In an 800 by 600 widget
// centred on (500000, 7400000) at scale 0.2, the point (500100, 7400100) lands on pixel (420,
// 280).
QPointF Canvas::toScreen(const QPointF& w) const
{
    return QPointF(width() / 2.0 + (w.x() - center_.x()) * scale_, height() / 2.0 - (w.y() - center_.y()) * scale_);
}

// Exact inverse of toScreen; it relies on scale_ being above zero, which the clamp in wheelEvent
// preserves.
QPointF Canvas::toWorld(const QPointF& s) const
{
    return QPointF(center_.x() + (s.x() - width() / 2.0) / scale_, center_.y() - (s.y() - height() / 2.0) / scale_);
}

// The order of the tests is the priority when several requests are pending, and all of them
// outrank the canvas's own polyline. own_ stays set underneath, so that command comes back once
// the request is settled, but with its vertices gone.
Canvas::Mode Canvas::mode() const
{
    Mode m = Mode::Idle;
    if (!drawing_)
        m = Mode::Idle;
    else if (drawing_->placeTableRequest())
        m = Mode::PlaceTable;
    else if (drawing_->pickPointPending())
        m = Mode::PickPoint;
    else if (drawing_->pickClosedPolylinePending())
        m = Mode::PickRing;
    else if (drawing_->inputPointsRequest())
        m = Mode::InputPoints;
    else if (drawing_->inputPolylinePending())
        m = Mode::InputPolyline;
    else if (own_)
        m = Mode::OwnPolyline;
    return m;
}

// Vertices collected for one request never carry over to the next.
void Canvas::syncMode() const
{
    const Mode m = mode();
    // Only a change of mode clears the vertices. Two requests of the same kind in a row look alike
    // here, which is why finish empties the lists itself.
    if (m != lastMode_) {
        vertices_.clear();
        marks_.clear();
        lastMode_ = m;
    }
}

QString Canvas::prompt() const
{
    switch (mode()) {
    case Mode::Idle:
        return {};
    case Mode::OwnPolyline:
        return QStringLiteral("PL: clique os vértices na camada “%1”; Enter termina, C fecha, Backspace desfaz, Esc "
                              "cancela.")
            .arg(drawing_->currentLayerName());
    case Mode::PlaceTable:
        return QStringLiteral("Clique onde inserir a tabela “%1” (Esc cancela).")
            .arg(drawing_->placeTableRequest()->table.title);
    case Mode::PickPoint:
        return QStringLiteral("Clique um ponto no desenho (Esc cancela).");
    case Mode::PickRing:
        return QStringLiteral("Clique dentro de uma polilinha fechada (Esc cancela).");
    case Mode::InputPoints: {
        // The wording supplied with the request is preferred; the general text stands in when it
        // is empty, and the key hints are added either way.
        const QString what = drawing_->inputPointsRequest()->prompt;
        return (what.isEmpty() ? QStringLiteral("Clique os pontos") : what) +
               QStringLiteral(" (Enter conclui, Backspace desfaz, Esc encerra)");
    }
    case Mode::InputPolyline:
        return QStringLiteral("Desenhe o traçado: clique os vértices (Shift+clique: trecho pela lateral); Enter "
                              "conclui, Esc cancela.");
    }
    return {};
}

void Canvas::startPolyline()
{
    if (!drawing_) {
        emit status(QStringLiteral("Abra ou crie um desenho primeiro."));
        return;
    }
    own_ = true;
    // While a module request is pending the mode does not change, so the polyline waits for it.
    // Starting again during a polyline keeps the vertices clicked so far.
    syncMode();
    emit changed();
    update();
}

// Index of the entity whose outline is closest to the point within the tolerance, or -1. The
// tolerance is in world units, and drawing_ must not be null. An entity with a single point has no
// segment and cannot be hit; one on an unknown layer counts as visible.
int Canvas::nearest(const QPointF& world, double tolerance) const
{
    int best = -1;
    double bestDistance = tolerance;
    const QVector<Standin::Entity>& es = drawing_->entities();
    for (int i = 0; i < es.size(); ++i) {
        const Standin::Layer* l = drawing_->layer(es[i].layer);
        if (l && !l->on)
            continue;
        const ZavriRing& r = es[i].points;
        for (int k = 0; k + 1 < r.size(); ++k) {
            const double d = segmentDistance(world, r[k], r[k + 1]);
            // With "<=" a tie goes to the later entity, the one painted on top, and a distance of
            // exactly the tolerance still counts.
            if (d <= bestDistance) {
                best = i;
                bestDistance = d;
            }
        }
    }
    return best;
}

// Handles one click according to the mode, in world coordinates. The result tells whether the
// click had an effect on a request or hit an entity; side matters only for a requested polyline
// and addToSelection only when idle.
bool Canvas::clickAt(const QPointF& world, bool side, bool addToSelection)
{
    if (!drawing_)
        return false;
    syncMode();
    bool used = true;
    switch (mode()) {
    case Mode::PlaceTable: {
        // Copied before the request is completed, so the status line does not depend on the
        // request still being there.
        const QString title = drawing_->placeTableRequest()->table.title;
        drawing_->completePlaceTable(world);
        // The module's own line asked for this click; it is answered now.
        emit status(QStringLiteral("Tabela “%1” inserida no desenho.").arg(title));
        emit edited();
        break;
    }
    case Mode::PickPoint:
        drawing_->completePickPoint(world);
        break;
    case Mode::PickRing: {
        const int i = drawing_->closedEntityAt(world, true);
        // A miss leaves the request pending, so the user can simply click again.
        if (i < 0) {
            emit status(QStringLiteral("Nenhuma polilinha fechada neste ponto; clique dentro de uma."));
            return false;
        }
        drawing_->completePickClosedPolyline(drawing_->entities()[i].points);
        break;
    }
    case Mode::InputPoints:
    case Mode::OwnPolyline:
        vertices_ << world;
        break;
    case Mode::InputPolyline:
        // A mark describes the segment that ends at the new vertex, so the first click adds none
        // and n vertices always go with n - 1 marks. Shift on the third click, for example, gives
        // marks 0 and 1.
        if (!vertices_.isEmpty())
            marks_ << (side ? 1 : 0);
        vertices_ << world;
        break;
    case Mode::Idle: {
        // Six pixels expressed in world units, so picking feels the same at any zoom: at scale 0.2
        // that is 30 units. Outlines are tried before interiors, which makes a shape lying inside
        // a larger one reachable by its edge.
        int i = nearest(world, 6.0 / scale_);
        if (i < 0)
            i = drawing_->closedEntityAt(world, true);
        // With addToSelection a click toggles the entity within the existing selection. Without it
        // the list starts empty, so the entity hit becomes the only one selected, and a click on
        // empty ground clears the selection.
        QVector<int> selection = addToSelection ? drawing_->selection() : QVector<int>();
        if (i >= 0 && selection.contains(i))
            selection.removeAll(i);
        else if (i >= 0)
            selection << i;
        drawing_->setSelection(selection);
        used = i >= 0;
        break;
    }
    }
    syncMode();
    emit changed();
    update();
    return used;
}

// Ends the collecting modes and hands over the vertices; other modes return false. The close flag
// matters only for the canvas's own polyline.
bool Canvas::finish(bool close)
{
    if (!drawing_)
        return false;
    syncMode();
    // Copies are taken because the lists are emptied before the request is completed. If
    // completing it starts another request of the same kind, that one then begins with no
    // vertices, although syncMode sees no change.
    const ZavriRing points = vertices_;
    const QVector<int> marks = marks_;
    switch (mode()) {
    case Mode::InputPoints:
        vertices_.clear();
        drawing_->completeInputPoints(points);
        break;
    case Mode::InputPolyline:
        vertices_.clear();
        marks_.clear();
        drawing_->completeInputPolyline(points, marks);
        break;
    case Mode::OwnPolyline: {
        // Too few vertices leave the command running with what was clicked, so the user can add
        // the missing ones.
        if (points.size() < (close ? 3 : 2)) {
            emit status(close ? QStringLiteral("PL: uma polilinha fechada precisa de três vértices.")
                              : QStringLiteral("PL: uma polilinha precisa de dois vértices."));
            return false;
        }
        ZavriRing ring = points;
        if (close)
            ring << ring.first();
        QString layer = drawing_->currentLayerName();
        // A closed ring repeats its first point, so a triangle is stored with four points, while
        // the message below reports the three that were clicked. An empty layer name falls back to
        // "0" for the entity.
        drawing_->putEntity(layer.isEmpty() ? QStringLiteral("0") : layer, ring);
        own_ = false;
        vertices_.clear();
        emit edited();
        emit status(QStringLiteral("PL: polilinha %1 com %2 vértice(s) na camada “%3”.")
                        .arg(close ? QStringLiteral("fechada") : QStringLiteral("aberta"))
                        .arg(points.size())
                        .arg(layer));
        break;
    }
    default:
        return false;
    }
    syncMode();
    emit changed();
    update();
    return true;
}

// Supplies all vertices at once in place of clicks, replacing any already collected, and finishes
// as Enter would. It returns false unless a collecting mode is active.
bool Canvas::inputAll(const ZavriRing& points)
{
    syncMode();
    const Mode m = mode();
    if (m != Mode::InputPoints && m != Mode::InputPolyline && m != Mode::OwnPolyline)
        return false;
    vertices_ = points;
    // One zero mark per segment, the same count that clicks without Shift would leave: five points
    // get four marks, and an empty list gets none.
    marks_ = QVector<int>(std::max(0, int(points.size()) - 1), 0);
    return finish();
}

// Withdraws whatever is under way, one layer per call: a pending request first, then the canvas's
// own polyline, then the selection. False means there was nothing to cancel.
bool Canvas::cancel()
{
    if (!drawing_)
        return false;
    syncMode();
    switch (mode()) {
    case Mode::PlaceTable:
        drawing_->cancelPlaceTable();
        emit status(QStringLiteral("Inserção da tabela cancelada."));
        break;
    case Mode::PickPoint:
        drawing_->cancelPickPoint();
        break;
    case Mode::PickRing:
        drawing_->cancelPickClosedPolyline();
        break;
    case Mode::InputPoints:
        drawing_->cancelInputPoints();
        break;
    case Mode::InputPolyline:
        drawing_->cancelInputPolyline();
        break;
    case Mode::OwnPolyline:
        own_ = false;
        break;
    case Mode::Idle:
        if (drawing_->selection().isEmpty())
            return false;
        drawing_->setSelection({});
        break;
    }
    // The request or own_ is gone by now, so the mode has changed and this drops the half-entered
    // vertices.
    syncMode();
    emit changed();
    update();
    return true;
}

QColor Canvas::layerColor(const QString& layer) const
{
    const Standin::Layer* l = drawing_->layer(layer);
    // An unknown layer is drawn in mid grey instead of failing on the null pointer.
    QColor c = l ? l->color : QColor(0xbd, 0xbd, 0xbd);
    // White and black layers stay visible on either background.
    if (!dark_ && c.lightness() > 225)
        c = QColor(0x42, 0x42, 0x42);
    // Lightness runs from 0 for black to 255 for white. Pure yellow has 127, so strong colours
    // pass both tests and only near-white or near-black is replaced, each on the background that
    // would swallow it.
    if (dark_ && c.lightness() < 30)
        c = QColor(0xe0, 0xe0, 0xe0);
    return c;
}

void Canvas::resizeEvent(QResizeEvent*)
{
    if (!fitted_)
        fit();
}

// Draws a table from its position, the top left corner of the header, downwards. All sizes derive
// from the text height in world units, so the table zooms with the drawing; the title sits just
// above the corner.
void Canvas::paintTable(QPainter& p, const Standin::Table& table, const QColor& color)
{
    const double h = table.textHeight > 0 ? table.textHeight : 2.5;
    QVector<QStringList> rows;
    rows << table.header;
    rows += table.rows;
    int columns = 0;
    for (const QStringList& r : rows)
        columns = std::max(columns, int(r.size()));
    QVector<double> widths(columns, 0);
    // Column width is estimated from the character count and not measured. Ten characters at
    // height 2.5 give (6.2 + 1.5) * 2.5 = 19.25 units, and the widest cell decides for the column.
    for (const QStringList& r : rows)
        for (int c = 0; c < r.size(); ++c)
            widths[c] = std::max(widths[c], (r[c].size() * 0.62 + 1.5) * h);
    const double rowHeight = 1.8 * h;
    const double pixel = h * scale_;
    QFont f = font();
    // Qt accepts only pixel sizes above zero, which a table zoomed far out would otherwise miss.
    f.setPixelSize(std::max(1, int(pixel)));
    p.setFont(f);
    p.setPen(QPen(color, 1));
    const QPointF origin = table.position;
    p.drawText(toScreen(origin + QPointF(0, 0.6 * h)), table.title);
    double y = origin.y();
    for (int r = 0; r < rows.size(); ++r) {
        double x = origin.x();
        for (int c = 0; c < columns; ++c) {
            const QRectF cell(toScreen(QPointF(x, y)), toScreen(QPointF(x + widths[c], y - rowHeight)));
            p.drawRect(cell.normalized());
            // Below 4 pixels only the grid is drawn. A row shorter than the widest one still gets
            // its empty boxes, and the size test keeps the index in range.
            if (pixel >= 4 && c < rows[r].size())
                p.drawText(cell.normalized().adjusted(pixel * 0.5, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                           rows[r][c]);
            x += widths[c];
        }
        y -= rowHeight;
    }
}

// Paints from back to front: fills, outlines, texts, points, tables, preview, sketch and finally
// the input under way, so feedback on the current command is not covered by the drawing.
void Canvas::paintEvent(QPaintEvent*)
{
    // The module can start or end a request between two events, so stale vertices are dropped
    // before anything is drawn from them.
    syncMode();
    QPainter p(this);
    p.fillRect(rect(), dark_ ? QColor(0x1e, 0x22, 0x27) : QColor(0xfa, 0xfa, 0xfa));
    if (!drawing_) {
        p.setPen(dark_ ? QColor(0x9a, 0xa4, 0xae) : QColor(0x4f, 0x5a, 0x63));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Nenhum desenho aberto — Arquivo › Abrir desenho..."));
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    auto path = [this](const ZavriRing& ring) {
        QPolygonF poly;
        poly.reserve(ring.size());
        for (const QPointF& q : ring)
            poly << toScreen(q);
        return poly;
    };

    const QVector<int> selected = drawing_->selection();
    const QVector<Standin::Entity>& es = drawing_->entities();
    // Fills first, so no outline hides under a neighbour's fill.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < es.size(); ++i) {
            const Standin::Layer* l = drawing_->layer(es[i].layer);
            if (l && !l->on)
                continue;
            const QColor c = layerColor(es[i].layer);
            const QPolygonF poly = path(es[i].points);
            const bool closed = Standin::Desenho::isClosed(es[i].points);
            if (pass == 0) {
                if (closed) {
                    QColor fill = c;
                    fill.setAlpha(dark_ ? 46 : 38);
                    p.setPen(Qt::NoPen);
                    p.setBrush(fill);
                    p.drawPolygon(poly);
                }
                continue;
            }
            p.setBrush(Qt::NoBrush);
            // A selected outline is drawn wide in its own colour, and a thin dashed line in a
            // contrasting colour then goes over it, so the layer colour stays recognisable.
            p.setPen(QPen(c, selected.contains(i) ? 3.0 : 1.2));
            if (closed)
                p.drawPolygon(poly);
            else if (poly.size() == 1)
                p.drawEllipse(poly.first(), 2, 2);
            else
                p.drawPolyline(poly);
            if (selected.contains(i)) {
                QPen dash(dark_ ? Qt::white : Qt::black, 1.0, Qt::DashLine);
                p.setPen(dash);
                closed ? p.drawPolygon(poly) : p.drawPolyline(poly);
            }
        }
    }

    for (const ZavriTexto& t : drawing_->texts()) {
        const Standin::Layer* l = drawing_->layer(t.layer);
        const double pixel = t.height * scale_;
        // Tiny text is skipped as unreadable, which also keeps the pixel size passed to the font
        // at 3 or more.
        if ((l && !l->on) || pixel < 3)
            continue;
        QFont f = font();
        f.setPixelSize(int(pixel));
        p.setFont(f);
        QColor c = t.color.isValid() ? t.color : layerColor(t.layer);
        // layerColor has already adapted layer colours, but a colour set on the text itself has
        // not been through that check.
        if (!dark_ && c.lightness() > 225)
            c = QColor(0x21, 0x21, 0x21);
        p.setPen(c);
        p.save();
        p.translate(toScreen(t.position));
        // QPainter turns clockwise for positive angles because its y axis points down; the minus
        // sign makes positive text angles run counter-clockwise. The save and restore around it
        // keep one text's shift and turn from affecting the next.
        p.rotate(-t.angle);
        const QRectF box = QFontMetricsF(f).boundingRect(t.text);
        const double dx = t.alignH == 1 ? -box.width() / 2 : t.alignH == 2 ? -box.width() : 0;
        // drawText places the baseline, so a positive shift moves the text down from its anchor.
        // At 20 pixels, alignV 2 lowers it by 8 and alignV 3 by the full 20; other values leave
        // the baseline on the anchor.
        const double dy = t.alignV == 2 ? pixel / 2.5 : t.alignV == 3 ? pixel : 0;
        p.drawText(QPointF(dx, dy), t.text);
        p.restore();
    }

    QFont small = font();
    small.setPixelSize(11);
    p.setFont(small);
    for (const ZavriPonto& pt : drawing_->points()) {
        const Standin::Layer* l = drawing_->layer(pt.layer);
        if (l && !l->on)
            continue;
        const QPointF s = toScreen(pt.position);
        p.setPen(QPen(pt.color.isValid() ? pt.color : layerColor(pt.layer), 1.5));
        p.drawLine(s + QPointF(-4, 0), s + QPointF(4, 0));
        p.drawLine(s + QPointF(0, -4), s + QPointF(0, 4));
        if (pt.showName)
            p.drawText(s + QPointF(6, -4), pt.name);
    }

    const QColor tableColor = dark_ ? QColor(0xe3, 0xe8, 0xec) : QColor(0x21, 0x21, 0x21);
    for (const Standin::Table& t : drawing_->tables())
        paintTable(p, t, tableColor);

    if (const auto& preview = drawing_->preview()) {
        QColor fill = preview->color;
        fill.setAlpha(70);
        p.setBrush(fill);
        p.setPen(QPen(preview->color, 2.5, preview->flag ? Qt::DashLine : Qt::SolidLine));
        for (const ZavriRing& r : preview->rings)
            Standin::Desenho::isClosed(r) ? p.drawPolygon(path(r)) : p.drawPolyline(path(r));
    }
    const Standin::Sketch& sketch = drawing_->sketch();
    const QColor sketchColor = dark_ ? QColor(0xff, 0xee, 0x58) : QColor(0xd8, 0x43, 0x15);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(sketchColor, 2));
    for (const ZavriRing& l : sketch.lines)
        p.drawPolyline(path(l));
    for (const QPointF& q : sketch.points) {
        // The radius scales with the drawing but never falls below 3 pixels, so the marks stay
        // visible when zoomed out.
        const double r = std::max(3.0, sketch.radius * scale_);
        p.drawEllipse(toScreen(q), r, r);
    }

    // The input under way, with the rubber band to the mouse.
    if (!vertices_.isEmpty()) {
        QColor c = sketchColor;
        if (mode() == Mode::InputPoints && drawing_->inputPointsRequest()->color.isValid())
            c = drawing_->inputPointsRequest()->color;
        p.setPen(QPen(c, 1.5, Qt::DashLine));
        const bool marksOnly = mode() == Mode::InputPoints && drawing_->inputPointsRequest()->mode == 1;
        // These points are already in screen coordinates, as mouse_ is, so the mouse position can
        // be appended directly as the loose end of the rubber band.
        QPolygonF poly = path(vertices_);
        if (!marksOnly) {
            poly << mouse_;
            p.drawPolyline(poly);
        }
        const double r = mode() == Mode::InputPoints ? std::max(3.0, drawing_->inputPointsRequest()->markRadius * scale_)
                                                     : 3.0;
        for (const QPointF& q : vertices_)
            p.drawEllipse(toScreen(q), r, r);
    }
}

// Zooms about the mouse: whatever world point is under the cursor stays there. One usual wheel
// notch of 120 multiplies the scale by 1.0015^120, about 1.2, and the opposite notch undoes it.
void Canvas::wheelEvent(QWheelEvent* event)
{
    const QPointF at = event->position();
    const QPointF before = toWorld(at);
    scale_ *= std::pow(1.0015, event->angleDelta().y());
    scale_ = std::clamp(scale_, 1e-4, 1e4);
    const QPointF after = toWorld(at);
    // The new scale has moved the point under the cursor from before to after; shifting the centre
    // by the difference brings it back.
    center_ += before - after;
    update();
}

void Canvas::mousePressEvent(QMouseEvent* event)
{
    setFocus();
    // Panning returns before clickAt, so the view can be moved in the middle of an input without
    // adding a vertex.
    if (event->button() == Qt::MiddleButton || event->button() == Qt::RightButton) {
        panning_ = true;
        panFrom_ = event->pos();
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    if (event->button() == Qt::LeftButton)
        clickAt(toWorld(event->position()), event->modifiers() & Qt::ShiftModifier,
                event->modifiers() & Qt::ControlModifier);
}

void Canvas::mouseMoveEvent(QMouseEvent* event)
{
    mouse_ = event->position();
    if (panning_) {
        const QPoint d = event->pos() - panFrom_;
        panFrom_ = event->pos();
        // The centre moves against the drag so the drawing follows the hand. At scale 0.2,
        // dragging 10 pixels to the right moves it 50 units to the left; y has the opposite sign
        // because the screen axis is flipped.
        center_ -= QPointF(d.x() / scale_, -d.y() / scale_);
    }
    if (drawing_)
        emit cursorAt(toWorld(mouse_));
    update();
}

void Canvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (panning_ && (event->button() == Qt::MiddleButton || event->button() == Qt::RightButton)) {
        panning_ = false;
        unsetCursor();
    }
}

void Canvas::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        finish();
        return;
    case Qt::Key_Escape:
        cancel();
        return;
    case Qt::Key_C:
        // In other modes C is left to the base class, so it stays available as an ordinary key.
        if (mode() == Mode::OwnPolyline) {
            finish(true);
            return;
        }
        break;
    case Qt::Key_Backspace:
        if (!vertices_.isEmpty()) {
            vertices_.removeLast();
            // Removing a vertex also removes the segment leading to it, which keeps marks one
            // shorter than vertices: three and two become two and one. The first vertex has no
            // mark to remove.
            if (!marks_.isEmpty())
                marks_.removeLast();
            update();
            return;
        }
        break;
    case Qt::Key_Home:
        fit();
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace StandinApp

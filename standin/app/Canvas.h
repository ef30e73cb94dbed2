#pragma once
// The drawing view of the desktop stand-in: polylines in their layer colours
// (closed ones lightly filled), texts, named points, placed tables, the
// module's preview and sketch and the selection; wheel zoom, pan with the
// middle or right button, fit. Clicks, Enter and Esc answer whatever request
// the module left pending on the drawing; otherwise they drive the stand-in's
// own polyline tool or select objects.
#include "standin/StandinDesenho.h"

#include <QPointF>
#include <QWidget>

#include <functional>

namespace StandinApp {

class Canvas : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Idle, OwnPolyline, PlaceTable, PickPoint, PickRing, InputPoints, InputPolyline };

    explicit Canvas(QWidget* parent = nullptr);

    // The drawing shown; null shows an empty view. Not owned.
    void setDrawing(Standin::Desenho* drawing);
    void setDark(bool dark);
    void fit();

    Mode mode() const;
    // The line telling the user what the pending request wants, empty when idle.
    QString prompt() const;

    // The stand-in's own polyline tool, on the current layer.
    void startPolyline();
    // A click at drawing coordinates, as the mouse gives it. False when the
    // click went to no request and selected nothing.
    bool clickAt(const QPointF& world, bool side = false, bool addToSelection = false);
    // Enter: the collected vertices go to the pending input or become the
    // polyline. False when there was nothing to finish.
    bool finish(bool close = false);
    // Esc: the pending request is cancelled (input without a cancel handler
    // ends without calling it), or the selection is cleared.
    bool cancel();
    // Points given at once, then Enter (the script's points step); a road trace takes the
    // marks of its segments, all on the axis when none are given.
    bool inputAll(const ZavriRing& points, const QVector<int>& marks = {});

    QPointF toWorld(const QPointF& screen) const;
    QPointF toScreen(const QPointF& world) const;

signals:
    // Something the user did changed the drawing or the pending request.
    void changed();
    // The stand-in's own tool changed the drawing.
    void edited();
    void status(const QString& text);
    // Drawing coordinates under the mouse.
    void cursorAt(const QPointF& world);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void syncMode() const;
    int nearest(const QPointF& world, double tolerance) const;
    QColor layerColor(const QString& layer) const;
    void paintTable(QPainter& p, const Standin::Table& table, const QColor& color);

    Standin::Desenho* drawing_ = nullptr;
    bool dark_ = true;
    bool own_ = false;
    mutable Mode lastMode_ = Mode::Idle;
    mutable ZavriRing vertices_;
    mutable QVector<int> marks_;
    QPointF center_;
    double scale_ = 1.0;  // pixels per metre
    bool fitted_ = false;
    QPoint panFrom_;
    bool panning_ = false;
    QPointF mouse_;
};

}  // namespace StandinApp

#pragma once
// The host's programming interface as this module sees it: the application
// (ZavriHost), one open drawing (ZavriDesenho), the records they hand over and
// the interface the module object implements (ZavriModule). Everything the
// host leaves to its own header (handler types, setter results, record field
// names, the interface identifier) is decided here and nowhere else, so a real
// host header can take this file's place without touching the module.
#include <QColor>
#include <QJsonObject>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtPlugin>

#include <functional>

class QAction;
class QDialog;
class QMenu;
class QPainter;
class QToolBar;
class QWidget;

// Drawing metres, x east and y north; a closed polyline repeats its first point.
using ZavriRing = QVector<QPointF>;
using ZavriRings = QVector<ZavriRing>;

// Handlers are kept by the host and called later on the GUI thread; they must
// own whatever state they need.
using ZavriHandler = std::function<void()>;
using ZavriIconPainter = std::function<void(QPainter&, const QColor&)>;
using ZavriPointHandler = std::function<void(const QPointF&)>;
using ZavriRingHandler = std::function<void(const ZavriRing&)>;
using ZavriTraceHandler = std::function<void(const ZavriRing&, const QVector<int>&)>;

// One text object of the drawing.
struct ZavriTexto {
    QString text;
    QPointF position;
    double height = 1.0;
    double angle = 0.0;
    QString layer;
    QColor color;
    qint32 alignH = 0;
    qint32 alignV = 0;
};

// One named point object of the drawing.
struct ZavriPonto {
    QString name;
    QPointF position;
    double z = 0.0;
    QString layer;
    QColor color;
    double symbolScale = 1.0;
    double labelScale = 1.0;
    bool showName = true;
    bool showZ = false;
};

class ZavriDesenho {
public:
    virtual ~ZavriDesenho() = default;

    virtual int entityCount() const = 0;
    virtual ZavriRing entityPoints(int index) const = 0;
    virtual QString entityLayer(int index) const = 0;

    virtual QStringList layerNames() const = 0;
    virtual bool isLayerOn(const QString& name) const = 0;
    virtual QString currentLayer() const = 0;

    virtual QJsonObject jsonData(const QString& key) const = 0;
    virtual void setJsonData(const QString& key, const QJsonObject& data) = 0;

    virtual void removeLayer(const QString& name) = 0;
    // Harmless on an existing layer: it keeps its colour and its objects.
    virtual void addLayer(const QString& name, const QColor& color) = 0;
    virtual void addTexts(const QVector<ZavriTexto>& texts) = 0;

    virtual void pickPoint(ZavriPointHandler onPoint, ZavriHandler onCancel) = 0;
    virtual void pickClosedPolyline(ZavriRingHandler onRing, ZavriHandler onCancel) = 0;

    virtual void placeTable(const QString& title, const QStringList& header, const QVector<QStringList>& rows,
                            double textHeight) = 0;
    virtual void addPoints(const QVector<ZavriPonto>& points) = 0;

    virtual void showPreview(const ZavriRings& rings, const QColor& color, bool dashed) = 0;
    virtual QVector<int> selectedEntities() const = 0;
    virtual QStringList tableTitles() const = 0;
    virtual void clearPreview() = 0;
    virtual void selectEntities(const QVector<int>& indices, bool replace) = 0;

    // One undo step for everything added.
    virtual QVector<int> addPolylines(const ZavriRings& rings, const QString& layer, const ZavriRings& lines,
                                      const QString& linesLayer) = 0;

    // mode 1: clicked points, each marked; mode 0: one polyline. Esc ends the
    // input without calling the handler.
    virtual void inputPoints(ZavriRingHandler onDone, const QColor& color, const QString& prompt, double markRadius,
                             int flag, int mode) = 0;
    virtual void showSketch(const ZavriRings& lines, const ZavriRing& points, double radius) = 0;
    virtual bool updateTable(const QString& title, const QStringList& header, const QVector<QStringList>& rows) = 0;
    virtual QStringList areaHints() const = 0;
    // One mark per segment: 0 drawn on the axis, other values along a side.
    virtual void inputPolyline(ZavriTraceHandler onDone) = 0;

    virtual QJsonObject identificationBlock() const = 0;
    virtual bool setIdentificationBlock(const QJsonObject& fields) = 0;
};

class ZavriHost {
public:
    virtual ~ZavriHost() = default;

    virtual QWidget* mainWindow() = 0;
    virtual QMenu* menu(const QString& title) = 0;
    virtual QToolBar* toolBar(const QString& title, const QString& objectName) = 0;
    virtual void setActionIcon(QAction* action, const QString& iconName) = 0;
    virtual void showMessage(const QString& text) = 0;

    virtual void importGeoTiff() = 0;
    virtual void addOnlineLayer() = 0;
    virtual void clipRasterByPerimeter() = 0;
    virtual void importShp() = 0;

    virtual ZavriDesenho* activeDrawing() = 0;
    virtual void refreshViews() = 0;
    virtual void showDialog(QDialog* dialog) = 0;

    // The suggested name holds no folder; an empty result means cancelled.
    virtual QString getSaveFileName(QWidget* parent, const QString& caption, const QString& suggestedName,
                                    const QString& filter) = 0;
    virtual QString getOpenFileName(QWidget* parent, const QString& caption, const QString& filter) = 0;
    virtual void openFile(const QString& path) = 0;

    // A null parent means the main window.
    virtual void messageBox(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual bool askYesNo(QWidget* parent, const QString& title, const QString& text) = 0;

    virtual void registerCommand(const QStringList& names, const QString& title, const QString& description,
                                 ZavriHandler handler) = 0;
    virtual void registerIcon(const QString& name, ZavriIconPainter painter) = 0;

    virtual int utmZone() = 0;
    virtual int askUtmZone(QWidget* parent, const QString& title, const QString& label, int suggested) = 0;
    // (longitude, latitude) in degrees, SIRGAS 2000, against metres of a southern zone.
    virtual QPointF utmToGeographic(const QPointF& eastNorth, int zone) = 0;
    virtual QPointF geographicToUtm(const QPointF& lonLat, int zone) = 0;

    // 1 when accepted.
    virtual int execDialog(QDialog* dialog) = 0;
    // QMessageBox::Yes, QMessageBox::Cancel, anything else counts as No.
    virtual int askYesNoCancel(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void endCommand() = 0;
    virtual void satelliteImages() = 0;
};

// The interface the host casts a module's root object to.
class ZavriModule {
public:
    virtual ~ZavriModule() = default;
    virtual int apiVersion() const = 0;
    virtual int product() const = 0;
    virtual QString name() const = 0;
    virtual QString version() const = 0;
    virtual void install(ZavriHost* host) = 0;
};

#define ZavriModule_iid "br.com.zavrida.Zavrida.Module/1"
Q_DECLARE_INTERFACE(ZavriModule, ZavriModule_iid)

#pragma once
// The stand-in's drawing: everything a host drawing keeps, in memory, with
// every call of the module written to the call log. Tests set it up through
// the fixture builder or the direct setters below (which are not logged),
// drive the interactive requests the module left pending, and read the state
// back.
#include "CallLog.h"
#include "module/ZavriHost.h"

#include <QJsonObject>
#include <QVector>

#include <memory>
#include <optional>

namespace Standin {

struct Layer {
    QString name;
    QColor color;
    bool on = true;
};

struct Entity {
    quint64 id = 0;  // stable across removals, unlike the index
    ZavriRing points;
    QString layer;
};

struct Table {
    QString title;
    QStringList header;
    QVector<QStringList> rows;
    double textHeight = 0;
    QPointF position;
};

struct Preview {
    ZavriRings rings;
    QColor color;
    bool flag = false;
};

struct Sketch {
    ZavriRings lines;
    ZavriRing points;
    double radius = 0;
};

struct InputPointsRequest {
    ZavriRingHandler onDone;
    QColor color;
    QString prompt;
    double markRadius = 0;
    int flag = 0;
    int mode = 0;
};

struct PlaceTableRequest {
    Table table;
};

class Desenho : public ZavriDesenho {
public:
    // Drawings opened by a host share the host's log, so one record holds the
    // order of the calls on both.
    explicit Desenho(std::shared_ptr<CallLog> log = {});
    ~Desenho() override;

    // --- the host drawing interface, every call logged -------------------
    int entityCount() const override;
    ZavriRing entityPoints(int index) const override;
    QString entityLayer(int index) const override;
    QStringList layerNames() const override;
    bool isLayerOn(const QString& name) const override;
    QString currentLayer() const override;
    QJsonObject jsonData(const QString& key) const override;
    void setJsonData(const QString& key, const QJsonObject& data) override;
    void removeLayer(const QString& name) override;
    void addLayer(const QString& name, const QColor& color) override;
    void addTexts(const QVector<ZavriTexto>& texts) override;
    void pickPoint(ZavriPointHandler onPoint, ZavriHandler onCancel) override;
    void pickClosedPolyline(ZavriRingHandler onRing, ZavriHandler onCancel) override;
    void placeTable(const QString& title, const QStringList& header, const QVector<QStringList>& rows,
                    double textHeight) override;
    void addPoints(const QVector<ZavriPonto>& points) override;
    void showPreview(const ZavriRings& rings, const QColor& color, bool flag) override;
    QVector<int> selectedEntities() const override;
    QStringList tableTitles() const override;
    void clearPreview() override;
    void selectEntities(const QVector<int>& indices, bool replace) override;
    QVector<int> addPolylines(const ZavriRings& rings, const QString& layer, const ZavriRings& lines,
                              const QString& linesLayer) override;
    void inputPoints(ZavriRingHandler onDone, const QColor& color, const QString& prompt, double markRadius, int flag,
                     int mode) override;
    void showSketch(const ZavriRings& lines, const ZavriRing& points, double radius) override;
    bool updateTable(const QString& title, const QStringList& header, const QVector<QStringList>& rows) override;
    QStringList areaHints() const override;
    void inputPolyline(ZavriTraceHandler onDone) override;
    QJsonObject identificationBlock() const override;
    bool setIdentificationBlock(const QJsonObject& fields) override;

    // --- test side: not logged -------------------------------------------
    CallLog& log() const { return *log_; }
    const std::shared_ptr<CallLog>& sharedLog() const { return log_; }
    void shareLog(std::shared_ptr<CallLog> log) { log_ = std::move(log); }

    const QVector<Layer>& layers() const { return layers_; }
    const Layer* layer(const QString& name) const;
    void putLayer(const QString& name, const QColor& color, bool on = true);
    void setLayerOn(const QString& name, bool on);
    void setCurrentLayer(const QString& name) { current_ = name; }
    const QString& currentLayerName() const { return current_; }

    const QVector<Entity>& entities() const { return entities_; }
    // Adds one object as given (no closing point added); creates its layer when missing.
    int putEntity(const QString& layer, const ZavriRing& points);
    // The objects on a layer, by exact name, in index order.
    ZavriRings entitiesOn(const QString& layer) const;

    const QMap<QString, QJsonObject>& store() const { return store_; }
    void putJson(const QString& key, const QJsonObject& data) { store_[key] = data; }

    const QVector<Table>& tables() const { return tables_; }
    const QVector<ZavriTexto>& texts() const { return texts_; }
    const QVector<ZavriPonto>& points() const { return points_; }
    const std::optional<Preview>& preview() const { return preview_; }
    const Sketch& sketch() const { return sketch_; }
    QVector<int> selection() const;
    // What a person selects with the mouse, by index; unknown indices are ignored.
    void setSelection(const QVector<int>& indices);

    bool hasIdentificationBlock() const { return block_.has_value(); }
    void putIdentificationBlock(const std::optional<QJsonObject>& block) { block_ = block; }
    void setAreaHints(const QStringList& hints) { areaHints_ = hints; }

    int utmZone() const { return zone_; }
    void setUtmZone(int zone) { zone_ = zone; }

    // One step per addPolylines; undo removes that call's objects.
    int undoSteps() const { return int(undo_.size()); }
    bool undo();

    // --- pending interactive requests ------------------------------------
    // Each request keeps its handlers until completed or cancelled here. The
    // handler is moved out of its slot before it runs, so a handler that
    // starts the same kind of request again arms a fresh one. Completing a
    // request that was never made fails the test and returns false.
    bool pickPointPending() const { return bool(pickPoint_.first); }
    bool completePickPoint(const QPointF& point);
    bool cancelPickPoint();

    bool pickClosedPolylinePending() const { return bool(pickRing_.first); }
    // The vertices of the smallest closed object around the point, as a click inside it.
    bool completePickClosedPolylineAt(const QPointF& inside);
    // The index of that object, -1 when there is none; shownOnly skips switched-off layers.
    int closedEntityAt(const QPointF& inside, bool shownOnly = false) const;
    // At least three sides and the ends within 0.01 of each other.
    static bool isClosed(const ZavriRing& ring);
    bool completePickClosedPolyline(const ZavriRing& ring);
    bool cancelPickClosedPolyline();

    const std::optional<InputPointsRequest>& inputPointsRequest() const { return inputPoints_; }
    bool completeInputPoints(const ZavriRing& points);
    // Esc: the input ends and the handler is not called.
    bool cancelInputPoints();

    bool inputPolylinePending() const { return bool(inputPolyline_); }
    bool completeInputPolyline(const ZavriRing& vertices, const QVector<int>& marks = {});
    bool cancelInputPolyline();

    const std::optional<PlaceTableRequest>& placeTableRequest() const { return placeTable_; }
    bool completePlaceTable(const QPointF& position);
    bool cancelPlaceTable();

    // --- the stand-in's drawing file (JSON) -----------------------------
    QJsonObject toJson() const;
    // Replaces this drawing's content; false with an error text on a malformed file.
    bool fromJson(const QJsonObject& file, QString* error = nullptr);
    bool save(const QString& path, QString* error = nullptr) const;
    bool load(const QString& path, QString* error = nullptr);

private:
    void call(const QString& op, const QVariantList& args = {}) const { log_->add(op, args); }
    int indexOf(quint64 id) const;
    void addClosed(const ZavriRing& ring, const QString& layer, QVector<quint64>& ids, QVector<int>& indices);

    std::shared_ptr<CallLog> log_;
    QVector<Layer> layers_;
    QString current_;
    QVector<Entity> entities_;
    quint64 nextId_ = 1;
    QMap<QString, QJsonObject> store_;
    QVector<Table> tables_;
    QVector<ZavriTexto> texts_;
    QVector<ZavriPonto> points_;
    std::optional<Preview> preview_;
    Sketch sketch_;
    QVector<quint64> selection_;
    std::optional<QJsonObject> block_;
    QStringList areaHints_;
    int zone_ = 0;
    QVector<QVector<quint64>> undo_;

    std::pair<ZavriPointHandler, ZavriHandler> pickPoint_;
    std::pair<ZavriRingHandler, ZavriHandler> pickRing_;
    std::optional<InputPointsRequest> inputPoints_;
    ZavriTraceHandler inputPolyline_;
    std::optional<PlaceTableRequest> placeTable_;
};

}  // namespace Standin

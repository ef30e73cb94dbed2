/*
 * Keeps a whole drawing in memory and plays the host's part towards a module under test. The
 * interface methods log their call first, then read or change the same members that the unlogged
 * test-side methods use. Callers address objects by index, while the selection and the undo steps
 * hold ids, because an index shifts when an earlier object is removed. An interactive request only
 * fills a slot; a later complete or cancel call from the test empties that slot before any handler
 * runs. Loading fills a second drawing and takes over its content at the end.
 */
#include "StandinDesenho.h"

#include "Failure.h"
#include "formats/Geometria.h"
#include "formats/SafeWrite.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPolygonF>

#include <cmath>
#include <utility>

namespace Standin {

namespace {

const QColor kNewLayerColor(0xbd, 0xbd, 0xbd);

// The log gets a count in place of the coordinates: two rings are logged as "2 ring(s)", whatever
// their vertices.
QString ringsSummary(const ZavriRings& rings)
{
    return QStringLiteral("%1 ring(s)").arg(rings.size());
}

QString rowsSummary(const QVector<QStringList>& rows)
{
    return QStringLiteral("%1 row(s)").arg(rows.size());
}

bool closesItself(const ZavriRing& ring)
{
    if (ring.size() < 4)
        return false;
    const QPointF d = ring.first() - ring.last();
    return std::hypot(d.x(), d.y()) <= 0.01;
}

// --- JSON forms of the drawing file ---------------------------------------

QJsonArray pointsJson(const ZavriRing& ring)
{
    QJsonArray out;
    for (const QPointF& p : ring)
        out.append(QJsonArray{p.x(), p.y()});
    return out;
}

// Writes to p only when the value is exactly two numbers, so a caller that ignores the result
// keeps the position it had before. A missing key reads as an empty array and gives false as well.
bool pointJson(const QJsonValue& v, QPointF* p)
{
    const QJsonArray a = v.toArray();
    if (a.size() != 2 || !a[0].isDouble() || !a[1].isDouble())
        return false;
    *p = QPointF(a[0].toDouble(), a[1].toDouble());
    return true;
}

// An empty array is accepted and gives an object without vertices, but a missing key is refused.
// One bad pair refuses the whole ring, and the points read before it stay in ring, so use it only
// after true.
bool ringJson(const QJsonValue& v, ZavriRing* ring)
{
    if (!v.isArray())
        return false;
    ring->clear();
    for (const QJsonValue& pv : v.toArray()) {
        QPointF p;
        if (!pointJson(pv, &p))
            return false;
        ring->append(p);
    }
    return true;
}

QJsonArray stringsJson(const QStringList& list)
{
    return QJsonArray::fromStringList(list);
}

// An entry that is not a string becomes an empty string instead of being skipped, so the cells
// after it in a table row keep their column.
QStringList jsonStrings(const QJsonValue& v)
{
    QStringList out;
    for (const QJsonValue& s : v.toArray())
        out << s.toString();
    return out;
}

// A missing or unreadable color name makes an invalid QColor, and that is what selects the
// fallback.
QColor jsonColor(const QJsonValue& v, const QColor& fallback)
{
    const QColor c(v.toString());
    return c.isValid() ? c : fallback;
}

}  // namespace

// Without a log to share, the drawing makes its own, because every interface method writes through
// log_.
Desenho::Desenho(std::shared_ptr<CallLog> log) : log_(log ? std::move(log) : std::make_shared<CallLog>()) {}

Desenho::~Desenho() = default;

// --- host interface ---------------------------------------------------------

int Desenho::entityCount() const
{
    call(QStringLiteral("entityCount"));
    return int(entities_.size());
}

ZavriRing Desenho::entityPoints(int index) const
{
    // Logged before the range check, so a call with an index out of range shows in the log too and
    // then yields an empty ring.
    call(QStringLiteral("entityPoints"), {index});
    if (index < 0 || index >= entities_.size())
        return {};
    return entities_[index].points;
}

QString Desenho::entityLayer(int index) const
{
    call(QStringLiteral("entityLayer"), {index});
    if (index < 0 || index >= entities_.size())
        return {};
    return entities_[index].layer;
}

QStringList Desenho::layerNames() const
{
    call(QStringLiteral("layerNames"));
    QStringList out;
    for (const Layer& l : layers_)
        out << l.name;
    return out;
}

// An unknown layer counts as off here, whereas closedEntityAt hides an object only when its layer
// is found and switched off.
bool Desenho::isLayerOn(const QString& name) const
{
    call(QStringLiteral("isLayerOn"), {name});
    const Layer* l = layer(name);
    return l && l->on;
}

QString Desenho::currentLayer() const
{
    call(QStringLiteral("currentLayer"));
    return current_;
}

QJsonObject Desenho::jsonData(const QString& key) const
{
    call(QStringLiteral("jsonData"), {key});
    return store_.value(key);
}

void Desenho::setJsonData(const QString& key, const QJsonObject& data)
{
    call(QStringLiteral("setJsonData"), {key, data});
    store_[key] = data;
}

void Desenho::removeLayer(const QString& name)
{
    call(QStringLiteral("removeLayer"), {name});
    // Both loops run from the end, so removeAt shifts only items that were already visited.
    for (int i = int(layers_.size()) - 1; i >= 0; --i)
        if (layers_[i].name == name)
            layers_.removeAt(i);
    // Ids of the removed objects, to be dropped from the selection. The undo steps keep theirs;
    // undo() skips an id it no longer finds.
    QVector<quint64> gone;
    for (int i = int(entities_.size()) - 1; i >= 0; --i) {
        if (entities_[i].layer == name) {
            gone << entities_[i].id;
            entities_.removeAt(i);
        }
    }
    for (quint64 id : gone)
        selection_.removeAll(id);
    // A layer goes with all its objects, its texts and named points as well as its polylines.
    texts_.removeIf([&name](const ZavriTexto& t) { return t.layer == name; });
    points_.removeIf([&name](const ZavriPonto& p) { return p.layer == name; });
    // The first remaining layer takes over, so that current_ does not go on naming the removed
    // one; with no layers left it is empty.
    if (current_ == name)
        current_ = layers_.isEmpty() ? QString() : layers_.first().name;
}

// Unlike putLayer, this leaves an existing layer untouched, its color and on state included, and
// does not make a new layer current when there is none.
void Desenho::addLayer(const QString& name, const QColor& color)
{
    call(QStringLiteral("addLayer"), {name, color});
    if (!layer(name))
        layers_.push_back(Layer{name, color, true});
}

void Desenho::addTexts(const QVector<ZavriTexto>& texts)
{
    QStringList shown;
    for (const ZavriTexto& t : texts)
        shown << t.text;
    call(QStringLiteral("addTexts"), {shown});
    texts_ += texts;
}

// Stores the handlers and returns at once; the answer comes later through completePickPoint or
// cancelPickPoint. A second request before that replaces the first, whose handlers are dropped
// without being called.
void Desenho::pickPoint(ZavriPointHandler onPoint, ZavriHandler onCancel)
{
    call(QStringLiteral("pickPoint"));
    pickPoint_ = {std::move(onPoint), std::move(onCancel)};
}

void Desenho::pickClosedPolyline(ZavriRingHandler onRing, ZavriHandler onCancel)
{
    call(QStringLiteral("pickClosedPolyline"));
    pickRing_ = {std::move(onRing), std::move(onCancel)};
}

void Desenho::placeTable(const QString& title, const QStringList& header, const QVector<QStringList>& rows,
                         double textHeight)
{
    call(QStringLiteral("placeTable"), {title, header, rowsSummary(rows), textHeight});
    // The table waits in the request at the default position (0, 0). It enters tables_ only
    // through completePlaceTable, so until then tableTitles and updateTable do not see it.
    placeTable_ = PlaceTableRequest{Table{title, header, rows, textHeight, {}}};
}

void Desenho::addPoints(const QVector<ZavriPonto>& points)
{
    QStringList names;
    for (const ZavriPonto& p : points)
        names << p.name;
    call(QStringLiteral("addPoints"), {names});
    points_ += points;
}

void Desenho::showPreview(const ZavriRings& rings, const QColor& color, bool flag)
{
    call(QStringLiteral("showPreview"), {ringsSummary(rings), color, flag});
    preview_ = Preview{rings, color, flag};
}

QVector<int> Desenho::selectedEntities() const
{
    call(QStringLiteral("selectedEntities"));
    return selection();
}

QStringList Desenho::tableTitles() const
{
    call(QStringLiteral("tableTitles"));
    QStringList out;
    for (const Table& t : tables_)
        out << t.title;
    return out;
}

void Desenho::clearPreview()
{
    call(QStringLiteral("clearPreview"));
    preview_.reset();
}

// Turns indices into ids at once, so the selection stays on the same objects when others are
// removed. Indices out of range are ignored, and an object already selected is not added twice.
// With replace set, an empty list clears the selection.
void Desenho::selectEntities(const QVector<int>& indices, bool replace)
{
    QVariantList shown;
    for (int i : indices)
        shown << i;
    call(QStringLiteral("selectEntities"), {shown, replace});
    if (replace)
        selection_.clear();
    for (int i : indices)
        if (i >= 0 && i < entities_.size() && !selection_.contains(entities_[i].id))
            selection_ << entities_[i].id;
}

// A ring whose ends differ gets its first point again at the end, so a square given as 4 corners
// is stored as 5 points. An empty ring or a single point stays as it is. The id is read from the
// last entity, which relies on putEntity appending.
void Desenho::addClosed(const ZavriRing& ring, const QString& layer, QVector<quint64>& ids, QVector<int>& indices)
{
    ZavriRing closed = ring;
    if (!closed.isEmpty() && closed.first() != closed.last())
        closed << closed.first();
    indices << putEntity(layer, closed);
    ids << entities_.last().id;
}

// The returned indices cover the rings first and then the lines, each in the order given: with 10
// objects already there, two rings and one line give 10, 11 and 12. Lines are stored as given,
// without a closing point.
QVector<int> Desenho::addPolylines(const ZavriRings& rings, const QString& layer, const ZavriRings& lines,
                                   const QString& linesLayer)
{
    call(QStringLiteral("addPolylines"), {ringsSummary(rings), layer, ringsSummary(lines), linesLayer});
    QVector<int> indices;
    QVector<quint64> ids;
    for (const ZavriRing& r : rings)
        addClosed(r, layer, ids, indices);
    // Lines without a layer of their own go with the rings.
    const QString lineLayer = linesLayer.isEmpty() ? layer : linesLayer;
    for (const ZavriRing& l : lines) {
        indices << putEntity(lineLayer, l);
        ids << entities_.last().id;
    }
    // All objects of one call form a single undo step. A call that added nothing leaves no step,
    // so it does not use up an undo().
    if (!ids.isEmpty())
        undo_.push_back(ids);
    return indices;
}

void Desenho::inputPoints(ZavriRingHandler onDone, const QColor& color, const QString& prompt, double markRadius,
                          int flag, int mode)
{
    call(QStringLiteral("inputPoints"), {color, prompt, markRadius, flag, mode});
    // The options are kept beside the handler, so a test can read through inputPointsRequest()
    // what the module asked for before it answers.
    inputPoints_ = InputPointsRequest{std::move(onDone), color, prompt, markRadius, flag, mode};
}

void Desenho::showSketch(const ZavriRings& lines, const ZavriRing& points, double radius)
{
    call(QStringLiteral("showSketch"), {ringsSummary(lines), QStringLiteral("%1 point(s)").arg(points.size()), radius});
    sketch_ = Sketch{lines, points, radius};
}

// Only the first table with this title changes, and it keeps its position and text height. False
// tells the module that no placed table has the title.
bool Desenho::updateTable(const QString& title, const QStringList& header, const QVector<QStringList>& rows)
{
    call(QStringLiteral("updateTable"), {title, header, rowsSummary(rows)});
    for (Table& t : tables_) {
        if (t.title == title) {
            t.header = header;
            t.rows = rows;
            return true;
        }
    }
    return false;
}

QStringList Desenho::areaHints() const
{
    call(QStringLiteral("areaHints"));
    return areaHints_;
}

void Desenho::inputPolyline(ZavriTraceHandler onDone)
{
    call(QStringLiteral("inputPolyline"));
    inputPolyline_ = std::move(onDone);
}

// A missing block and an empty one both read as an empty object; the result of
// setIdentificationBlock tells them apart.
QJsonObject Desenho::identificationBlock() const
{
    call(QStringLiteral("identificationBlock"));
    return block_.value_or(QJsonObject());
}

// Merges instead of replacing: with A and B stored, passing B and C keeps A, overwrites B and adds
// C. A drawing without a block stays without one.
bool Desenho::setIdentificationBlock(const QJsonObject& fields)
{
    call(QStringLiteral("setIdentificationBlock"), {fields});
    if (!block_)
        return false;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        (*block_)[it.key()] = it.value();
    return true;
}

// --- test side --------------------------------------------------------------

const Layer* Desenho::layer(const QString& name) const
{
    // The returned pointer aims into layers_, so it must not be kept across a change to the layer
    // list.
    for (const Layer& l : layers_)
        if (l.name == name)
            return &l;
    return nullptr;
}

// Updates a layer of this name in place, otherwise appends it. The first layer added while no
// layer is current becomes the current one, also when putEntity creates it.
void Desenho::putLayer(const QString& name, const QColor& color, bool on)
{
    for (Layer& l : layers_) {
        if (l.name == name) {
            l.color = color;
            l.on = on;
            return;
        }
    }
    layers_.push_back(Layer{name, color, on});
    if (current_.isEmpty())
        current_ = name;
}

void Desenho::setLayerOn(const QString& name, bool on)
{
    for (Layer& l : layers_)
        if (l.name == name)
            l.on = on;
}

int Desenho::putEntity(const QString& layerName, const ZavriRing& points)
{
    if (!layer(layerName))
        putLayer(layerName, kNewLayerColor);
    // Ids only count up, so the id of a removed object does not come to mean a later one; only a
    // load starts the numbering again. The returned index holds until an earlier object is
    // removed.
    entities_.push_back(Entity{nextId_++, points, layerName});
    return int(entities_.size()) - 1;
}

ZavriRings Desenho::entitiesOn(const QString& layerName) const
{
    ZavriRings out;
    for (const Entity& e : entities_)
        if (e.layer == layerName)
            out << e.points;
    return out;
}

// Gives the indices in drawing order, not in the order of selection, since it walks the objects
// and looks up each id.
QVector<int> Desenho::selection() const
{
    QVector<int> out;
    for (int i = 0; i < entities_.size(); ++i)
        if (selection_.contains(entities_[i].id))
            out << i;
    return out;
}

void Desenho::setSelection(const QVector<int>& indices)
{
    selection_.clear();
    for (int i : indices)
        if (i >= 0 && i < entities_.size() && !selection_.contains(entities_[i].id))
            selection_ << entities_[i].id;
}

int Desenho::indexOf(quint64 id) const
{
    for (int i = 0; i < entities_.size(); ++i)
        if (entities_[i].id == id)
            return i;
    return -1;
}

// Takes back the latest addPolylines step. Layers which that call created stay in the drawing.
bool Desenho::undo()
{
    if (undo_.isEmpty())
        return false;
    const QVector<quint64> ids = undo_.takeLast();
    for (quint64 id : ids) {
        const int i = indexOf(id);
        // The object may be gone already, for instance through removeLayer. The step still counts
        // as undone, and the result is true.
        if (i >= 0)
            entities_.removeAt(i);
        selection_.removeAll(id);
    }
    return true;
}

// --- pending requests -------------------------------------------------------

bool Desenho::completePickPoint(const QPointF& point)
{
    if (!pickPoint_.first) {
        fail(QStringLiteral("completePickPoint: the module asked for no point"));
        return false;
    }
    // Clearing the slot after the call instead would wipe out a request the handler has just made.
    auto handlers = std::exchange(pickPoint_, {});
    handlers.first(point);
    return true;
}

bool Desenho::cancelPickPoint()
{
    if (!pickPoint_.first) {
        fail(QStringLiteral("cancelPickPoint: the module asked for no point"));
        return false;
    }
    auto handlers = std::exchange(pickPoint_, {});
    // The cancel handler is optional, unlike the first one, whose presence is what marks the
    // request as pending.
    if (handlers.second)
        handlers.second();
    return true;
}

// Tries every object and keeps the one with the smallest Geometria::area. With rings of 800 and
// 120 both around the point, the 120 one wins in either order. On equal areas the lower index
// stays, because only a strictly smaller area replaces the best so far.
int Desenho::closedEntityAt(const QPointF& inside, bool shownOnly) const
{
    int best = -1;
    double bestArea = 0;
    for (int i = 0; i < entities_.size(); ++i) {
        const Entity& e = entities_[i];
        const Layer* l = layer(e.layer);
        // The cheap tests come first, and the polygon is built only for rings that close. Under
        // the odd-even rule, a spot that a self-crossing outline encloses twice counts as outside.
        if ((shownOnly && l && !l->on) || !closesItself(e.points) ||
            !QPolygonF(e.points).containsPoint(inside, Qt::OddEvenFill))
            continue;
        const double a = Geometria::area(e.points);
        // A negative best means nothing was found yet, so the first match is taken whatever its
        // area and the starting 0 is not compared.
        if (best < 0 || a < bestArea) {
            best = i;
            bestArea = a;
        }
    }
    return best;
}

bool Desenho::isClosed(const ZavriRing& ring)
{
    return closesItself(ring);
}

bool Desenho::completePickClosedPolylineAt(const QPointF& inside)
{
    // shownOnly keeps its default, so objects on switched-off layers are found as well. When
    // nothing lies around the point, the method fails before it looks at the pending request,
    // which stays armed.
    const int i = closedEntityAt(inside);
    if (i < 0) {
        fail(QStringLiteral("completePickClosedPolylineAt: no closed object around %1").arg(readable(inside)));
        return false;
    }
    return completePickClosedPolyline(entities_[i].points);
}

// Passes the ring on as given, without testing that it is closed, so a test can hand the module
// any vertices it likes.
bool Desenho::completePickClosedPolyline(const ZavriRing& ring)
{
    if (!pickRing_.first) {
        fail(QStringLiteral("completePickClosedPolyline: the module asked for no closed polyline"));
        return false;
    }
    auto handlers = std::exchange(pickRing_, {});
    handlers.first(ring);
    return true;
}

bool Desenho::cancelPickClosedPolyline()
{
    if (!pickRing_.first) {
        fail(QStringLiteral("cancelPickClosedPolyline: the module asked for no closed polyline"));
        return false;
    }
    auto handlers = std::exchange(pickRing_, {});
    if (handlers.second)
        handlers.second();
    return true;
}

bool Desenho::completeInputPoints(const ZavriRing& points)
{
    if (!inputPoints_) {
        fail(QStringLiteral("completeInputPoints: the module started no point input"));
        return false;
    }
    // The request is moved out whole because reset() destroys what the slot holds, and onDone must
    // outlive that. An empty onDone still completes the request.
    InputPointsRequest request = std::move(*inputPoints_);
    inputPoints_.reset();
    if (request.onDone)
        request.onDone(points);
    return true;
}

bool Desenho::cancelInputPoints()
{
    if (!inputPoints_) {
        fail(QStringLiteral("cancelInputPoints: the module started no point input"));
        return false;
    }
    inputPoints_.reset();
    return true;
}

bool Desenho::completeInputPolyline(const ZavriRing& vertices, const QVector<int>& marks)
{
    // The handler itself marks the slot as filled, so a trace started with an empty handler counts
    // as not started.
    if (!inputPolyline_) {
        fail(QStringLiteral("completeInputPolyline: the module started no trace"));
        return false;
    }
    ZavriTraceHandler handler = std::exchange(inputPolyline_, {});
    handler(vertices, marks);
    return true;
}

bool Desenho::cancelInputPolyline()
{
    if (!inputPolyline_) {
        fail(QStringLiteral("cancelInputPolyline: the module started no trace"));
        return false;
    }
    inputPolyline_ = {};
    return true;
}

bool Desenho::completePlaceTable(const QPointF& position)
{
    if (!placeTable_) {
        fail(QStringLiteral("completePlaceTable: the module placed no table"));
        return false;
    }
    // Only now does the table get its position and join the placed ones. It is appended without a
    // look at the titles, so a second table of the same title stands beside the first.
    Table t = std::move(placeTable_->table);
    placeTable_.reset();
    t.position = position;
    tables_.push_back(std::move(t));
    return true;
}

bool Desenho::cancelPlaceTable()
{
    if (!placeTable_) {
        fail(QStringLiteral("cancelPlaceTable: the module placed no table"));
        return false;
    }
    placeTable_.reset();
    return true;
}

// --- drawing file -----------------------------------------------------------

static const char kFormat[] = "zavrida-standin-drawing";

// Writes the lasting content only: preview, sketch, selection, undo steps and pending requests are
// left out. Object ids are not written either; fromJson numbers the objects anew in file order.
QJsonObject Desenho::toJson() const
{
    QJsonArray layers;
    // Layer colors are written without alpha, while those of texts and points further down keep
    // it.
    for (const Layer& l : layers_)
        layers.append(QJsonObject{{"name", l.name}, {"color", l.color.name(QColor::HexRgb)}, {"on", l.on}});
    QJsonArray entities;
    for (const Entity& e : entities_)
        entities.append(QJsonObject{{"layer", e.layer}, {"points", pointsJson(e.points)}});
    QJsonObject store;
    for (auto it = store_.begin(); it != store_.end(); ++it)
        store[it.key()] = it.value();
    QJsonArray tables;
    for (const Table& t : tables_) {
        QJsonArray rows;
        for (const QStringList& r : t.rows)
            rows.append(stringsJson(r));
        tables.append(QJsonObject{{"title", t.title},
                                  {"header", stringsJson(t.header)},
                                  {"rows", rows},
                                  {"textHeight", t.textHeight},
                                  {"position", QJsonArray{t.position.x(), t.position.y()}}});
    }
    QJsonArray texts;
    for (const ZavriTexto& t : texts_)
        texts.append(QJsonObject{{"text", t.text},
                                 {"position", QJsonArray{t.position.x(), t.position.y()}},
                                 {"height", t.height},
                                 {"angle", t.angle},
                                 {"layer", t.layer},
                                 {"color", t.color.name(QColor::HexArgb)},
                                 {"alignH", t.alignH},
                                 {"alignV", t.alignV}});
    QJsonArray points;
    for (const ZavriPonto& p : points_)
        points.append(QJsonObject{{"name", p.name},
                                  {"position", QJsonArray{p.position.x(), p.position.y()}},
                                  {"z", p.z},
                                  {"layer", p.layer},
                                  {"color", p.color.name(QColor::HexArgb)},
                                  {"symbolScale", p.symbolScale},
                                  {"labelScale", p.labelScale},
                                  {"showName", p.showName},
                                  {"showZ", p.showZ}});
    QJsonObject out{{"format", QString::fromLatin1(kFormat)},
                    {"version", 1},
                    {"utmZone", zone_},
                    {"currentLayer", current_},
                    {"layers", layers},
                    {"entities", entities},
                    {"store", store},
                    {"tables", tables},
                    {"texts", texts},
                    {"points", points},
                    {"areaHints", stringsJson(areaHints_)}};
    // Written only when there is a block, because fromJson takes the presence of the key to mean
    // that one exists, even with no fields in it.
    if (block_)
        out["identificationBlock"] = *block_;
    return out;
}

bool Desenho::fromJson(const QJsonObject& file, QString* error)
{
    auto bad = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (file.value("format").toString() != QLatin1String(kFormat))
        return bad(QStringLiteral("não é um desenho do Zavrida (formato ausente ou desconhecido)"));
    // A missing version, or one written as a string, reads as 0 and is refused too.
    if (file.value("version").toInt() != 1)
        return bad(QStringLiteral("versão %1 do desenho não é suportada").arg(file.value("version").toInt()));

    // The scratch drawing shares the log, but only unlogged members are used on it, so a load adds
    // no calls to the record.
    Desenho d(log_);
    for (const QJsonValue& v : file.value("layers").toArray()) {
        const QJsonObject l = v.toObject();
        const QString name = l.value("name").toString();
        if (name.isEmpty())
            return bad(QStringLiteral("camada sem nome"));
        // Goes straight into the list, past putLayer, so no layer becomes current on the way. A
        // missing "on" reads as switched on.
        d.layers_.push_back(Layer{name, jsonColor(l.value("color"), kNewLayerColor), l.value("on").toBool(true)});
    }
    const QJsonArray entities = file.value("entities").toArray();
    for (int i = 0; i < entities.size(); ++i) {
        const QJsonObject e = entities[i].toObject();
        ZavriRing ring;
        if (!ringJson(e.value("points"), &ring))
            return bad(QStringLiteral("objeto %1: vértices ilegíveis").arg(i));
        // putEntity creates a layer that the file uses but does not list, so each loaded object
        // has a layer entry.
        d.putEntity(e.value("layer").toString(), ring);
    }
    const QJsonObject store = file.value("store").toObject();
    for (auto it = store.begin(); it != store.end(); ++it)
        d.store_[it.key()] = it.value().toObject();
    for (const QJsonValue& v : file.value("tables").toArray()) {
        const QJsonObject t = v.toObject();
        Table table{t.value("title").toString(), jsonStrings(t.value("header")), {}, t.value("textHeight").toDouble(), {}};
        for (const QJsonValue& r : t.value("rows").toArray())
            table.rows << jsonStrings(r);
        // An unreadable position is no error here: the table stays at (0, 0). Unreadable vertices
        // of an object, by contrast, refuse the whole file.
        pointJson(t.value("position"), &table.position);
        d.tables_ << table;
    }
    for (const QJsonValue& v : file.value("texts").toArray()) {
        const QJsonObject t = v.toObject();
        ZavriTexto text;
        text.text = t.value("text").toString();
        pointJson(t.value("position"), &text.position);
        text.height = t.value("height").toDouble(1.0);
        text.angle = t.value("angle").toDouble();
        text.layer = t.value("layer").toString();
        text.color = jsonColor(t.value("color"), Qt::white);
        text.alignH = t.value("alignH").toInt();
        text.alignV = t.value("alignV").toInt();
        d.texts_ << text;
    }
    for (const QJsonValue& v : file.value("points").toArray()) {
        const QJsonObject p = v.toObject();
        ZavriPonto point;
        point.name = p.value("name").toString();
        pointJson(p.value("position"), &point.position);
        point.z = p.value("z").toDouble();
        point.layer = p.value("layer").toString();
        point.color = jsonColor(p.value("color"), Qt::white);
        point.symbolScale = p.value("symbolScale").toDouble(1.0);
        point.labelScale = p.value("labelScale").toDouble(1.0);
        point.showName = p.value("showName").toBool(true);
        point.showZ = p.value("showZ").toBool(false);
        d.points_ << point;
    }
    d.areaHints_ = jsonStrings(file.value("areaHints"));
    if (file.contains("identificationBlock"))
        d.block_ = file.value("identificationBlock").toObject();
    d.zone_ = file.value("utmZone").toInt();
    // Overwrites a current layer that putEntity may have set while creating missing layers.
    d.current_ = file.value("currentLayer").toString();
    // Checked after the objects are read, because one of them may have created the layer named
    // here. An empty name is accepted and means no current layer.
    if (!d.current_.isEmpty() && !d.layer(d.current_))
        return bad(QStringLiteral("a camada atual “%1” não existe").arg(d.current_));

    // Only a file read in full replaces the drawing.
    layers_ = std::move(d.layers_);
    current_ = std::move(d.current_);
    entities_ = std::move(d.entities_);
    // Must come along with the entities: after loading objects 1 to 5 the next id has to be 6, or
    // a new object would share its id with a loaded one.
    nextId_ = d.nextId_;
    store_ = std::move(d.store_);
    tables_ = std::move(d.tables_);
    texts_ = std::move(d.texts_);
    points_ = std::move(d.points_);
    preview_.reset();
    sketch_ = {};
    // The selection and the undo steps hold ids of the old objects. Numbering restarts at 1 in a
    // loaded drawing, so ids kept from before would match unrelated objects.
    selection_.clear();
    block_ = std::move(d.block_);
    areaHints_ = std::move(d.areaHints_);
    zone_ = d.zone_;
    undo_.clear();
    return true;
}

// The error text is set only on failure, and a null error is accepted.
bool Desenho::save(const QString& path, QString* error) const
{
    QString reason;
    if (SafeWrite::write(path, QJsonDocument(toJson()).toJson(QJsonDocument::Indented), &reason))
        return true;
    if (error)
        *error = reason;  // names the file and the cause
    return false;
}

// Failures to open or parse the file, or JSON that is not an object, put the path in the error
// text. Errors that come from fromJson give the reason without it.
bool Desenho::load(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("não foi possível abrir %1: %2").arg(path, f.errorString());
        return false;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parse);
    if (parse.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("%1 não é JSON válido: %2").arg(path, parse.errorString());
        return false;
    }
    // Valid JSON of another shape has no parse error to show; say what is wrong instead.
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("%1 não é um desenho: o JSON é uma lista, e um desenho é um objeto ({...}).")
                         .arg(path);
        return false;
    }
    return fromJson(doc.object(), error);
}

}  // namespace Standin

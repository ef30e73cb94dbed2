/*
 * Assembles a drawing step by step through chained calls that change one private Desenho and
 * return the builder. build() hands out a separate copy, so the same builder can be extended and
 * built again without affecting earlier results.
 */
#include "DrawingBuilder.h"

namespace Standin {

DrawingBuilder::DrawingBuilder() : d_(std::make_unique<Desenho>()) {}

DrawingBuilder& DrawingBuilder::layer(const QString& name, const QColor& color, bool on)
{
    d_->putLayer(name, color, on);
    return *this;
}

DrawingBuilder& DrawingBuilder::current(const QString& name)
{
    d_->setCurrentLayer(name);
    return *this;
}

DrawingBuilder& DrawingBuilder::polygon(const QString& layer, const ZavriRing& ring)
{
    ZavriRing closed = ring;
    // An open ring of four corners becomes five points. Empty rings and rings already closed pass
    // unchanged.
    if (!closed.isEmpty() && closed.first() != closed.last())
        closed << closed.first();
    d_->putEntity(layer, closed);
    return *this;
}

DrawingBuilder& DrawingBuilder::rect(const QString& layer, double x, double y, double width, double height)
{
    // Corners run from (x, y) along the width first; polygon() adds the closing point.
    return polygon(layer, {{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}});
}

DrawingBuilder& DrawingBuilder::line(const QString& layer, const ZavriRing& points)
{
    d_->putEntity(layer, points);
    return *this;
}

DrawingBuilder& DrawingBuilder::json(const QString& key, const QJsonObject& data)
{
    d_->putJson(key, data);
    return *this;
}

DrawingBuilder& DrawingBuilder::zone(int zone)
{
    d_->setUtmZone(zone);
    return *this;
}

DrawingBuilder& DrawingBuilder::identificationBlock(const QJsonObject& fields)
{
    d_->putIdentificationBlock(fields);
    return *this;
}

DrawingBuilder& DrawingBuilder::areaHints(const QStringList& hints)
{
    d_->setAreaHints(hints);
    return *this;
}

std::unique_ptr<Desenho> DrawingBuilder::build() const
{
    auto copy = std::make_unique<Desenho>();
    // The copy is made through JSON, so it holds what toJson() writes and fromJson() reads back.
    copy->fromJson(d_->toJson());
    return copy;
}

}  // namespace Standin

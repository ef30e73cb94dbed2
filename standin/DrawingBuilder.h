#pragma once
// Builds stand-in drawings for tests in a few readable lines:
//   auto d = DrawingBuilder().zone(23).layer("Perímetro", Qt::red)
//                .rect("Perímetro", 500000, 7400000, 1000, 800).build();
// Objects on a layer not declared first create it (grey, switched on).
#include "StandinDesenho.h"

#include <memory>

namespace Standin {

class DrawingBuilder {
public:
    DrawingBuilder();

    DrawingBuilder& layer(const QString& name, const QColor& color = QColor(0xbd, 0xbd, 0xbd), bool on = true);
    DrawingBuilder& current(const QString& name);
    // A closed polyline; the closing point is added when the ring lacks it.
    DrawingBuilder& polygon(const QString& layer, const ZavriRing& ring);
    // An axis-aligned closed rectangle from its lower-left corner.
    DrawingBuilder& rect(const QString& layer, double x, double y, double width, double height);
    // An object exactly as given: open lines, single points, empty objects.
    DrawingBuilder& line(const QString& layer, const ZavriRing& points);
    DrawingBuilder& json(const QString& key, const QJsonObject& data);
    DrawingBuilder& zone(int zone);
    DrawingBuilder& identificationBlock(const QJsonObject& fields = {});
    DrawingBuilder& areaHints(const QStringList& hints);

    // The builder can go on being used; each build is a separate copy.
    std::unique_ptr<Desenho> build() const;

private:
    std::unique_ptr<Desenho> d_;
};

}  // namespace Standin

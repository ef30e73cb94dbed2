// The nine painted toolbar icons, rendered the way a host renders them (40 x 40 logical square,
// preset pen and brush, a theme colour) and checked at pixels where the shapes decide the colour.
#include "module/VerdantiIcones.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

namespace {

// The preset pen and brush differ from each other and from both theme colours by far more than the
// tolerance of near(), so one sample shows which source an icon painted with.
const QColor kPresetPen(0x80, 0x00, 0x80);
const QColor kPresetBrush(0xc8, 0xf0, 0xf0);
const QColor kDark(0x10, 0x10, 0x10);   // what a light theme passes
const QColor kLight(0xf0, 0xf0, 0xf0);  // what a dark theme passes
constexpr int kScale = 10;              // 400 x 400 pixels: every sample lies well inside its shape

// The picture together with the painter's state after the icon returned. pixels() and
// colourDependence() use only the image, painterStateAfterwards() only the other three fields.
struct Rendered {
    QImage image;
    QPen penAfter;
    QBrush brushAfter;
    QTransform transformAfter;
};

// No antialiasing: the host decides render hints and no icon sets them, so colours are exact.
Rendered render(VerdantiIcones::Pintor paint, const QColor& c)
{
    Rendered r;
    r.image = QImage(40 * kScale, 40 * kScale, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory. Without this fill the Empty samples and the
    // whole-image comparisons would depend on whatever was there.
    r.image.fill(Qt::transparent);
    QPainter p(&r.image);
    // The scale is set before the icon runs, so the icon keeps its 40 x 40 coordinates. It is also
    // the transform that must still be in force afterwards.
    p.scale(kScale, kScale);
    // The width is in logical units, so a preset line covers 10 pixels and a sample on its centre
    // has about 5 pixels of margin on either side.
    p.setPen(QPen(kPresetPen, 1.0));
    p.setBrush(kPresetBrush);
    paint(p, c);
    // Pen, brush and transform have to be read while the painter is active, because end() discards
    // its state.
    r.penAfter = p.pen();
    r.brushAfter = p.brush();
    r.transformAfter = p.transform();
    p.end();
    return r;
}

// Takes logical icon coordinates and truncates to a pixel: (9, 16.5) reads pixel (90, 165) and x =
// 24.49 reads column 244. Both coordinates must be at least 0 and below 40, or the pixel lies
// outside the image. The colour comes back unpremultiplied, so it compares directly with the
// colour an icon set.
QColor sample(const QImage& img, QPointF logical)
{
    return img.pixelColor(int(logical.x() * kScale), int(logical.y() * kScale));
}

// Compares the channels one by one. With alpha 150, for example, a blue of 106 is stored as 62 and
// reads back as 105, which still passes.
bool near(const QColor& a, const QColor& b)
{
    // Premultiplied storage rounds translucent colours by a unit or two per channel.
    return qAbs(a.red() - b.red()) <= 3 && qAbs(a.green() - b.green()) <= 3 && qAbs(a.blue() - b.blue()) <= 3
        && qAbs(a.alpha() - b.alpha()) <= 2;
}

// Expected colour of a sample: the theme colour, the host's preset pen or brush, the background,
// or a fixed colour of the icon.
enum class Kind { ThemeColour, PresetPen, PresetBrush, Empty, Fixed };

// One point to check and where its colour should come from. The fixed member counts only for
// Kind::Fixed and is an invalid QColor otherwise. The what pointer is kept without copying its
// text, so it must point to a string that outlives the test row, such as a literal.
struct Sample {
    QPointF at;
    Kind kind;
    QColor fixed;
    const char* what;
};

QColor expected(const Sample& s, const QColor& c)
{
    switch (s.kind) {
    case Kind::ThemeColour: return c;
    case Kind::PresetPen: return kPresetPen;
    case Kind::PresetBrush: return kPresetBrush;
    // Fully transparent pixels read back as zero in all four channels, so the expected colour must
    // be transparent black and not merely any colour with alpha 0.
    case Kind::Empty: return QColor(0, 0, 0, 0);
    case Kind::Fixed: return s.fixed;
    }
    return {};
}

// These five builders let a data row name the colour source instead of the colour. Only fixed()
// takes a colour; theme() is resolved later, once per rendering colour, by expected().
Sample theme(QPointF at, const char* what) { return {at, Kind::ThemeColour, {}, what}; }
Sample pen(QPointF at, const char* what) { return {at, Kind::PresetPen, {}, what}; }
Sample brush(QPointF at, const char* what) { return {at, Kind::PresetBrush, {}, what}; }
Sample empty(QPointF at, const char* what) { return {at, Kind::Empty, {}, what}; }
Sample fixed(QPointF at, QColor col, const char* what) { return {at, Kind::Fixed, col, what}; }
QColor rgba(int r, int g, int b, int a = 255) { return QColor(r, g, b, a); }

}  // namespace

// Test columns travel through Qt's meta-type system, which needs these declarations for a function
// pointer type and for a list of a local struct. They must stand outside the namespace.
Q_DECLARE_METATYPE(VerdantiIcones::Pintor)
Q_DECLARE_METATYPE(QList<Sample>)

class TstIcons : public QObject {
    Q_OBJECT
private slots:
    void pixels_data();
    void pixels();
    void colourDependence_data();
    void colourDependence();
    void painterStateAfterwards_data();
    void painterStateAfterwards();
};

// One row per icon. The points are chosen where drawing order, a restored pen, a clipped end or a
// rotation changes the colour, so moving a shape in an icon means recomputing its samples here.
void TstIcons::pixels_data()
{
    QTest::addColumn<VerdantiIcones::Pintor>("paint");
    QTest::addColumn<QList<Sample>>("samples");

    QTest::newRow("usagetable") << &VerdantiIcones::usageTable << QList<Sample>{
        brush({14, 9}, "cell of the table"),
        pen({4, 10}, "left edge of the table"),
        pen({24, 10}, "column line"),
        pen({30, 13}, "first row line"),
        fixed({9, 16.5}, rgba(0x2e, 0x7d, 0x32), "first swatch"),
        fixed({9, 23.5}, rgba(0xc0, 0xa3, 0x5a), "second swatch"),
        fixed({9, 30.5}, rgba(0xf9, 0xa8, 0x25), "third swatch"),
        pen({17, 30.5}, "text line drawn after the swatches with the restored pen"),
        empty({2, 2}, "outside")};

    // Alpha is checked too. Two separate fills of alpha 150 on top of each other would read about
    // 212, so a match at 150 also shows that a single layer covers the point.
    const QColor apps = rgba(0x66, 0xbb, 0x6a, 150);
    // The two strip samples lie 8 units apart across the stream line, 4 on each side, so a strip
    // that is too narrow or shifted to one side misses one of them.
    QTest::newRow("appbuffer") << &VerdantiIcones::appBuffer << QList<Sample>{
        fixed({5, 8}, apps, "spring circle behind the flat start of the strip"),
        fixed({24.49, 28.58}, apps, "strip, 4 left of the stream"),
        fixed({29.46, 22.3}, apps, "strip, 4 right of the stream"),
        fixed({21.75, 21.38}, rgba(0x1e, 0x88, 0xe5), "stream line"),
        fixed({11, 11}, rgba(0x1e, 0x88, 0xe5), "spring mark"),
        theme({11, 8.6}, "outline of the spring mark"),
        empty({38.1, 35.0}, "past the flat cap of the strip"),
        empty({35, 5}, "outside")};

    const QColor asfalto = rgba(0xff, 0xb3, 0x00, 200);
    // The dash and gap samples are about 6 units apart along the centre line. A solid line would
    // turn the gap red, so the pair checks the dash pattern as well as the colours.
    QTest::newRow("road") << &VerdantiIcones::road << QList<Sample>{
        fixed({19.58, 24.75}, asfalto, "road band"),
        theme({17.0, 20.38}, "upper edge of the band"),
        theme({37, 10}, "right end of the band"),
        fixed({4.86, 33.77}, rgba(0xd3, 0x2f, 0x2f), "first dash of the centre line"),
        fixed({10.06, 30.8}, asfalto, "first gap of the centre line"),
        empty({5, 5}, "outside")};

    // The outline needs the theme colour and the arrow the preset pen, so the row fails if the
    // theme pen is still set when the arrow is drawn.
    QTest::newRow("landuse") << &VerdantiIcones::landUse << QList<Sample>{
        fixed({11.75, 13.75}, rgba(0x2e, 0x7d, 0x32, 170), "upper parcel"),
        fixed({13, 28}, rgba(0xc0, 0xa3, 0x5a, 190), "lower parcel"),
        theme({4.5, 15}, "outline of the upper parcel"),
        pen({30, 20}, "arrow shaft in the preset pen"),
        empty({30, 5}, "outside")};

    QTest::newRow("carshp") << &VerdantiIcones::carShp << QList<Sample>{
        brush({16, 18}, "polygon"),
        brush({4.3, 13.3}, "vertex mark outside the polygon"),
        brush({32, 33}, "file"),
        pen({32, 26}, "line in the file"),
        pen({22, 19}, "arrow into the file"),
        empty({36, 5}, "outside")};

    QTest::newRow("carextrair") << &VerdantiIcones::carExtrair << QList<Sample>{
        brush({9.5, 11}, "document"),
        pen({9, 13}, "text line of the document"),
        pen({20, 13}, "arrow"),
        fixed({27, 29}, rgba(0x2e, 0x7d, 0x32, 170), "polygon fill"),
        pen({33.5, 23.5}, "polygon outline in the preset pen"),
        empty({35, 5}, "outside")};

    QTest::newRow("consolidada") << &VerdantiIcones::consolidada << QList<Sample>{
        fixed({8, 14}, rgba(0xff, 0xaa, 0x00, 200), "property"),
        fixed({18, 6}, rgba(0x38, 0x8e, 0x3c), "piece taken out"),
        theme({3, 12}, "outline of the property"),
        empty({30, 30}, "lower right stays empty")};

    // The sample at (22, 24) must show the lower biome with its own alpha of 210. A perimeter
    // drawn with a brush still set would cover it.
    QTest::newRow("bioma") << &VerdantiIcones::bioma << QList<Sample>{
        fixed({10, 10}, rgba(0x4c, 0xaf, 0x50, 200), "upper biome"),
        fixed({8, 32}, rgba(0xd4, 0xa6, 0x2a, 210), "lower biome"),
        fixed({22, 24}, rgba(0xd4, 0xa6, 0x2a, 210), "inside the perimeter, which has no fill"),
        theme({20, 6}, "frame"),
        fixed({20, 13}, rgba(0xc8, 0x00, 0xa0), "perimeter"),
        empty({38, 38}, "outside")};

    // Turned points are offsets from (20, 20) rotated by -35 degrees: (-13.5, 2) becomes (-9.91,
    // 9.38), giving (10.09, 29.38), and (0, -5) becomes (-2.87, -4.10), giving (17.13, 15.90). The
    // inner arc sample (30.54, 30.54) lies 5 from (27, 27). So does its mirror point (30.54,
    // 23.46), which a full circle would colour but a lower right quarter leaves empty.
    QTest::newRow("satelite") << &VerdantiIcones::satelite << QList<Sample>{
        fixed({20, 20}, rgba(0xff, 0xc1, 0x07, 210), "body"),
        // (-13.5, 2) of the turned frame: the left panel, turned 35 degrees counter-clockwise.
        fixed({10.09, 29.38}, rgba(0x1e, 0x88, 0xe5, 200), "left panel, turned"),
        empty({6.5, 18}, "where the left panel would be unturned"),
        theme({17.13, 15.90}, "top edge of the body, turned"),
        theme({30.54, 30.54}, "inner arc, lower right quarter"),
        theme({33.66, 33.66}, "outer arc, lower right quarter"),
        empty({30.54, 23.46}, "no arc in the upper right quarter"),
        empty({3, 38}, "outside")};
}

void TstIcons::pixels()
{
    QFETCH(VerdantiIcones::Pintor, paint);
    QFETCH(QList<Sample>, samples);
    // Both colours are needed: an icon with a hard-coded dark or light line would match one of
    // them and fail on the other.
    for (const QColor& c : {kDark, kLight}) {
        const QImage img = render(paint, c).image;
        for (const Sample& s : samples) {
            const QColor got = sample(img, s.at);
            const QColor want = expected(s, c);
            // QFAIL leaves the function, so a row reports only its first wrong sample, and a
            // failure with the dark colour hides the light pass.
            if (!near(got, want))
                QFAIL(qPrintable(QStringLiteral("%1 at (%2, %3) with colour %4: got %5 alpha %6, want %7 alpha %8")
                                     .arg(QLatin1String(s.what))
                                     .arg(s.at.x())
                                     .arg(s.at.y())
                                     .arg(c.name(), got.name())
                                     .arg(got.alpha())
                                     .arg(want.name())
                                     .arg(want.alpha())));
        }
    }
}

// The flag is true for exactly those icons that have theme() samples in pixels_data(). Keep the
// two tables in step when an icon starts or stops using the colour.
void TstIcons::colourDependence_data()
{
    QTest::addColumn<VerdantiIcones::Pintor>("paint");
    QTest::addColumn<bool>("readsColour");
    QTest::newRow("usagetable") << &VerdantiIcones::usageTable << false;
    QTest::newRow("appbuffer") << &VerdantiIcones::appBuffer << true;
    QTest::newRow("road") << &VerdantiIcones::road << true;
    QTest::newRow("landuse") << &VerdantiIcones::landUse << true;
    QTest::newRow("carshp") << &VerdantiIcones::carShp << false;
    QTest::newRow("carextrair") << &VerdantiIcones::carExtrair << false;
    QTest::newRow("consolidada") << &VerdantiIcones::consolidada << true;
    QTest::newRow("bioma") << &VerdantiIcones::bioma << true;
    QTest::newRow("satelite") << &VerdantiIcones::satelite << true;
}

void TstIcons::colourDependence()
{
    QFETCH(VerdantiIcones::Pintor, paint);
    QFETCH(bool, readsColour);
    const QImage dark = render(paint, kDark).image;
    const QImage light = render(paint, kLight).image;
    // This works in both directions: an icon marked false must give pixel-identical pictures for
    // both colours, and one marked true must differ somewhere.
    QCOMPARE(dark != light, readsColour);
    // Painting is stateless: the same call gives the same picture.
    QVERIFY(render(paint, kDark).image == dark);
}

void TstIcons::painterStateAfterwards_data()
{
    QTest::addColumn<VerdantiIcones::Pintor>("paint");
    QTest::addColumn<QPen>("pen");  // a pen of colour kDark stands for the theme colour
    QTest::addColumn<QBrush>("brush");
    const QPen preset(kPresetPen, 1.0);
    const QBrush presetBrush(kPresetBrush);
    // QPen equality covers style, cap and join besides brush and width, so the expected pen spells
    // them all out.
    auto ownPen = [](QColor col, qreal w) { return QPen(QBrush(col), w, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin); };
    QTest::newRow("usagetable") << &VerdantiIcones::usageTable << preset << presetBrush;
    QTest::newRow("appbuffer") << &VerdantiIcones::appBuffer << preset << presetBrush;
    QTest::newRow("road") << &VerdantiIcones::road << preset << presetBrush;
    QTest::newRow("landuse") << &VerdantiIcones::landUse << preset << presetBrush;
    QTest::newRow("carshp") << &VerdantiIcones::carShp << preset << presetBrush;
    QTest::newRow("carextrair") << &VerdantiIcones::carExtrair << preset << presetBrush;
    QTest::newRow("consolidada") << &VerdantiIcones::consolidada << preset << presetBrush;
    // bioma and satelite are expected to end with their own pen and no brush, while the seven rows
    // above end with the preset pair.
    QTest::newRow("bioma") << &VerdantiIcones::bioma << ownPen(rgba(0xc8, 0x00, 0xa0), 2.2) << QBrush(Qt::NoBrush);
    QTest::newRow("satelite") << &VerdantiIcones::satelite << ownPen(kDark, 1.3) << QBrush(Qt::NoBrush);
}

// The host reuses its painter after the callback: transforms and fills must not leak out.
void TstIcons::painterStateAfterwards()
{
    QFETCH(VerdantiIcones::Pintor, paint);
    QFETCH(QPen, pen);
    QFETCH(QBrush, brush);
    // The colour must be kDark, because the satelite row expects a pen of that colour.
    const Rendered r = render(paint, kDark);
    QCOMPARE(r.penAfter, pen);
    QCOMPARE(r.brushAfter, brush);
    // Catches a rotation or translation left on the painter; only the scale set by render() may
    // remain.
    QCOMPARE(r.transformAfter, QTransform::fromScale(kScale, kScale));
}

QTEST_MAIN(TstIcons)
#include "tst_icons.moc"

/*
 * Presents a computed Result in three forms: rows for a drawing table, tab-separated text for the
 * clipboard, and an image. All three walk result.lines in order and choose by line.kind, where 0
 * is a section heading, 2 is a note and the other kinds carry an area and a percentage, then close
 * with a 100% row. renderPng also calls drawingTable to measure its columns, so a change to those
 * rows can change the image's widths. The image is sized before painting, and each band painted
 * must advance by exactly one row height to match that size.
 */
#include "LandTableOutput.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QRect>

#include <algorithm>

namespace LandTable {

namespace {

const QString kDescription = QStringLiteral("Descrição");
const QString kArea = QStringLiteral("Área (ha)");
const QString kPercent = QStringLiteral("%");
const QString kFull = QStringLiteral("100,00");

QString lastRowLabel(const Result& result)
{
    return result.realHa > 0 ? QStringLiteral("Área Real (documento)") : QStringLiteral("Área do imóvel (desenho)");
}

QString markedLabel(const Line& line)
{
    return line.overridden ? line.label + QStringLiteral(" \u270E") : line.label;
}

// A pasted cell that starts like a formula is evaluated by spreadsheets; the apostrophe
// keeps it text and is not shown.
QString pastedText(const QString& text)
{
    if (!text.isEmpty()) {
        const QChar c = text.at(0);
        if (c == u'=' || c == u'+' || c == u'-' || c == u'@')
            return QLatin1Char('\'') + text;
    }
    return text;
}

// Longer texts cannot fit the image at these font sizes; measuring or laying them out
// whole would only cost time.
QString measurable(const QString& text)
{
    constexpr int maxChars = 4000;
    if (text.size() <= maxChars)
        return text;
    // The cut falls one character earlier when the 4000th is the first half of a surrogate pair,
    // so no pair is split.
    return text.left(text.at(maxChars - 1).isHighSurrogate() ? maxChars - 1 : maxChars);
}

// Cells are as wide as their widest text by the rounded advance; elidedText would
// compare the unrounded one and cut a text that fits.
QString fitted(const QFontMetrics& fm, const QString& text, int width)
{
    const QString t = measurable(text);
    return fm.horizontalAdvance(t) <= width ? t : fm.elidedText(t, Qt::ElideRight, width);
}

void shrink(int& column, int& excess, int minimum)
{
    // Takes what it can from this column and leaves the rest in excess for the next one. With a
    // minimum of 120 and an excess of 300, a 200-pixel column drops to 120 and 220 remains. A
    // column already below the minimum is left alone.
    const int cut = std::min(excess, std::max(0, column - minimum));
    column -= cut;
    excess -= cut;
}

}  // namespace

void drawingTable(const Result& result, QStringList* header, QList<QStringList>* rows)
{
    *header = QStringList{kDescription, kArea, kPercent};
    rows->clear();
    for (const Line& line : result.lines) {
        // Notes have no figures and are left out here, so they do not widen the image's columns
        // either.
        if (line.kind == 2)
            continue;
        if (line.kind == 0)
            rows->append(QStringList{line.label.toUpper(), QString(), QString()});
        else
            rows->append(QStringList{markedLabel(line), fmtHa(line.areaHa), fmtPct(line.percent)});
    }
    if (result.realHa > 0)
        rows->append(QStringList{lastRowLabel(result), fmtHa(result.realHa), kFull});
    else
        rows->append(QStringList{lastRowLabel(result), fmtHa(result.drawingHa), kFull});
}

QString clipboardText(const Result& result, const Config& config)
{
    QStringList out;
    out << pastedText(config.title);
    out << kDescription + QLatin1Char('\t') + kArea + QLatin1Char('\t') + kPercent;
    for (const Line& line : result.lines) {
        if (line.kind == 0) {
            out << pastedText(line.label.toUpper());
        } else if (line.kind == 2) {
            out << pastedText(line.label);
        } else {
            const QString label = line.overridden ? line.label + QStringLiteral(" (informado)") : line.label;
            // The three-argument form of arg fills all the places in one pass, so a label that
            // itself contains "%2" is not filled in by mistake.
            out << QStringLiteral("%1\t%2\t%3").arg(pastedText(label), fmtHa(line.areaHa), fmtPct(line.percent));
        }
    }
    out << QStringLiteral("%1\t%2\t100,00").arg(lastRowLabel(result), fmtHa(result.baseHa));
    return out.join(QLatin1Char('\n'));
}

QImage renderPng(const Result& result, const Config& config)
{
    QFont base(QStringLiteral("Arial"));
    base.setPixelSize(40);
    QFont bold = base;
    bold.setWeight(QFont::Bold);
    QFont noteFont = base;
    noteFont.setPixelSize(32);
    noteFont.setItalic(true);
    QFont titleFont = bold;
    titleFont.setPixelSize(48);
    const QFontMetrics boldMetrics(bold);
    const QFontMetrics titleMetrics(titleFont);

    const int h = QFontMetrics(base).height() + 40;
    const int t = titleMetrics.height();

    QStringList header;
    QList<QStringList> cells;
    drawingTable(result, &header, &cells);
    // Widths are taken in bold even for rows drawn in the regular weight, since one column holds
    // both. The last column starts from "100,00", which is wider than its "%" heading.
    int col[3] = {boldMetrics.horizontalAdvance(kDescription), boldMetrics.horizontalAdvance(kArea),
                  boldMetrics.horizontalAdvance(kFull)};
    for (const QStringList& row : cells)
        for (int i = 0; i < 3 && i < row.size(); ++i)
            col[i] = std::max(col[i], boldMetrics.horizontalAdvance(measurable(row.at(i))));
    // gridRow insets its text by 20 pixels on each side, which uses up these 40; the number
    // columns get 20 more as breathing space.
    col[0] += 40;
    col[1] += 60;
    col[2] += 60;
    const QString title = measurable(config.title);
    const int titleWidth = titleMetrics.horizontalAdvance(title) + 80;
    int W = col[0] + col[1] + col[2];
    if (W < titleWidth) {
        // A title wider than the table stretches only the description column, so the number
        // columns stay compact.
        col[0] += titleWidth - W;
        W = titleWidth;
    }
    // Neither side grows past the limit: descriptions give way first, then the numbers.
    const int maxW = maxImageSide - 72;
    if (W > maxW) {
        int excess = W - maxW;
        for (int& c : col)
            shrink(c, excess, 120);
        W = col[0] + col[1] + col[2];
    }
    const int n = int(result.lines.size());
    // The fixed 112 pixels are the top margin of 36, the 40 around the title and the bottom margin
    // of 36; the 2 stands for the header and closing rows. At least one band is kept.
    const int maxBands = std::max(1, (maxImageSide - t - 112) / h - 2);
    const bool cut = n > maxBands;
    // When lines are cut, one band is given up to the "…" row: with room for 98 bands, 150 lines
    // show 97 plus that row, while 98 lines are shown whole.
    const int shown = cut ? maxBands - 1 : n;
    const int bands = cut ? maxBands : n;

    QImage image(W + 72, t + (bands + 2) * h + 112, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so the fill must come before any drawing.
    image.fill(Qt::white);
    // 11811 dots per metre is about 300 per inch. The fonts are set in pixels, so this affects the
    // printed size and not the layout.
    image.setDotsPerMeterX(11811);
    image.setDotsPerMeterY(11811);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    p.setFont(titleFont);
    p.setPen(Qt::black);
    p.drawText(QRect(36, 36, W, t + 40), Qt::AlignCenter | Qt::TextSingleLine,
               fitted(titleMetrics, title, W));
    int y = 36 + t + 40;

    const QColor gridPen(QStringLiteral("#bdbdbd"));
    const int left[3] = {36, 36 + col[0], 36 + col[0] + col[1]};
    // Paints one row at y and moves y down by h. Fewer than three texts leave the remaining cells
    // blank, which the "…" row relies on. The background goes first and the grid last, so the fill
    // does not cover the lines.
    auto gridRow = [&](const QStringList& texts, const QColor& background, const QColor& ink, const QFont& font) {
        p.fillRect(QRect(36, y, W, h), background);
        p.setFont(font);
        p.setPen(ink);
        const QFontMetrics fm(font);
        for (int i = 0; i < 3 && i < texts.size(); ++i) {
            const QRect cell(left[i] + 20, y, col[i] - 40, h);
            const int align = i == 0 ? (Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
            p.drawText(cell, align | Qt::TextSingleLine,
                       fitted(fm, texts.at(i), cell.width()));
        }
        // Half-pixel positions keep the one-pixel lines sharp under antialiasing.
        p.setPen(gridPen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(36.5, y + 0.5, W - 1, h - 1));
        p.drawLine(QPointF(left[1] + 0.5, y), QPointF(left[1] + 0.5, y + h));
        p.drawLine(QPointF(left[2] + 0.5, y), QPointF(left[2] + 0.5, y + h));
        y += h;
    };

    gridRow(header, QColor(QStringLiteral("#757575")), Qt::white, bold);
    for (int i = 0; i < shown; ++i) {
        const Line& line = result.lines.at(i);
        const QStringList texts{markedLabel(line), fmtHa(line.areaHa), fmtPct(line.percent)};
        switch (line.kind) {
        case 0: {
            // Headings and notes span the full width without column lines, so they advance y
            // themselves instead of going through gridRow.
            const QRect band(36, y, W, h);
            p.fillRect(band, sectionColor(line.section));
            p.setFont(bold);
            p.setPen(Qt::white);
            p.drawText(band, Qt::AlignCenter | Qt::TextSingleLine,
                       fitted(boldMetrics, line.label, W));
            y += h;
            break;
        }
        case 2: {
            p.fillRect(QRect(36, y, W, h), QColor(QStringLiteral("#fff3e0")));
            p.setFont(noteFont);
            p.setPen(QColor(QStringLiteral("#e65100")));
            const QRect text(56, y, W - 40, h);
            p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       fitted(QFontMetrics(noteFont), line.label, text.width()));
            y += h;
            break;
        }
        case 5:
        case 6:
            gridRow(texts, QColor(QStringLiteral("#e8f5e9")), QColor(QStringLiteral("#1b5e20")), bold);
            break;
        case 3:
            gridRow(texts, QColor(QStringLiteral("#ffebee")), QColor(QStringLiteral("#c62828")), bold);
            break;
        default:
            // The bold total is recognised by its exact label, so changing that text where the
            // line is built would lose the emphasis.
            gridRow(texts, Qt::white, Qt::black, line.label == QLatin1String("APP Total") ? bold : base);
            break;
        }
    }
    if (cut)
        gridRow(QStringList{QStringLiteral("…")}, Qt::white, Qt::black, base);
    // Drawn even when lines were cut, because its band was reserved in the height.
    gridRow(QStringList{lastRowLabel(result), fmtHa(result.baseHa), kFull}, QColor(QStringLiteral("#f5f5f5")),
            Qt::black, bold);
    p.end();
    // By now y has passed the title and every band, so y + 36 adds the bottom margin and equals
    // the height chosen above.
    return image.copy(0, 0, image.width(), y + 36);
}

}  // namespace LandTable

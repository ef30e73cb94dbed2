#include "ConferenceLabel.h"

#include "Paralelo.h"

#include <QFontMetrics>
#include <QStyle>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Lines one thread lays out together; a text of fewer than two pieces' worth
// is measured by QLabel, where a thread's wake-up would cost about what it saves.
constexpr qsizetype kLinesPerPiece = 64;

const QString kLineBreak = QStringLiteral("<br>");

// The largest n whose square is at most v, as the text document's own size
// adjustment takes it.
unsigned int floorSqrt(unsigned int v)
{
    auto n = static_cast<unsigned long long>(std::sqrt(double(v)));
    while (n * n > v)
        --n;
    while ((n + 1) * (n + 1) <= v)
        ++n;
    return static_cast<unsigned int>(n);
}

}  // namespace

bool ConferenceLabel::Inputs::operator==(const Inputs& o) const
{
    return text == o.text && font == o.font && contents == o.contents && margin == o.margin && indent == o.indent
           && frame == o.frame && alignment == o.alignment && minimum == o.minimum;
}

void ConferenceLabel::forgetIfChanged() const
{
    Inputs now;
    now.text = text();
    now.font = font();
    now.contents = contentsMargins();
    now.margin = margin();
    now.indent = indent();
    now.frame = frameWidth();
    now.alignment = int(alignment()) | (wordWrap() ? int(Qt::TextWordWrap) : 0);
    now.minimum = minimumSize();
    if (now == measured)
        return;
    measured = now;
    extents.clear();
    heights.clear();
    hint = minimum = QSize();
    pieces.clear();
    // Each of the conference's lines closes what it opens, so a run of whole
    // lines is a text of its own.
    if (textFormat() != Qt::RichText || !wordWrap())
        return;
    const QStringList lines = measured.text.split(kLineBreak);
    if (lines.size() < 2 * kLinesPerPiece)
        return;
    for (qsizetype first = 0; first < lines.size(); first += kLinesPerPiece)
        pieces.append(lines.mid(first, kLinesPerPiece).join(kLineBreak));
}

// The pieces laid out at every text width not yet measured, each piece on a
// thread of its own and at all those widths in turn, as QLabel's document
// would be: the label's font, its alignment, word wrap, no frame margin.
void ConferenceLabel::layOut(std::initializer_list<qreal> textWidths) const
{
    std::vector<qreal> missing;
    for (qreal w : textWidths)
        if (extents.find(w) == extents.end() && std::find(missing.begin(), missing.end(), w) == missing.end())
            missing.push_back(w);
    if (missing.empty())
        return;
    const QFont shown = font();
    QTextOption option;
    option.setAlignment(Qt::Alignment(QFlag(measured.alignment)));
    option.setWrapMode(QTextOption::WordWrap);
    std::vector<std::vector<Extent>> perPiece(static_cast<size_t>(pieces.size()));
    Paralelo::forEachIndex(pieces.size(), 1, [&](qsizetype i) {
        // A piece's document lives on the thread that lays it out, read anew in each round: a
        // document kept between rounds would be laid out on whichever thread takes it next,
        // and its layout's timers belong to the thread that made it.
        QTextDocument doc;
        doc.setUndoRedoEnabled(false);
        doc.setDefaultFont(shown);
        doc.setHtml(pieces[i]);
        doc.setDefaultTextOption(option);
        QTextFrameFormat frame = doc.rootFrame()->frameFormat();
        frame.setMargin(0);
        doc.rootFrame()->setFrameFormat(frame);
        std::vector<Extent>& out = perPiece[size_t(i)];
        for (qreal w : missing) {
            doc.setTextWidth(w);
            const QSizeF size = doc.size();
            out.push_back({size.width(), size.height(), doc.idealWidth()});
        }
    });
    for (size_t k = 0; k < missing.size(); ++k) {
        Extent whole;
        for (const std::vector<Extent>& piece : perPiece) {
            whole.width = std::max(whole.width, piece[k].width);
            whole.height += piece[k].height;
            whole.ideal = std::max(whole.ideal, piece[k].ideal);
        }
        extents.emplace(missing[k], whole);
    }
}

ConferenceLabel::Extent ConferenceLabel::extentAt(qreal textWidth) const
{
    layOut({textWidth});
    return extents.at(textWidth);
}

// The widest a text document's size adjustment lets it be: 80 x's of its font.
int ConferenceLabel::eightyXs() const
{
    return QFontMetrics(font()).horizontalAdvance(QLatin1Char('x')) * 80;
}

// The text document's own size adjustment, step for step: a golden-ratio guess
// no wider than 80 x's, then the width its lines take.
QSizeF ConferenceLabel::adjustedSize() const
{
    const int widest = eightyXs();
    int w = widest;
    Extent e = extentAt(w);
    if (e.width != 0) {
        w = int(floorSqrt(static_cast<unsigned int>(5 * e.height * e.width / 3)));
        e = extentAt(std::min(w, widest));
        if (w * 3 < 5 * e.height) {
            w = int(floorSqrt(static_cast<unsigned int>(2 * e.height * e.width)));
            e = extentAt(std::min(w, widest));
        }
    }
    e = extentAt(e.ideal);
    return {e.width, e.height};
}

// What QLabel adds round its text: the margin, the indent and the contents margins.
QSize ConferenceLabel::extras() const
{
    int hextra = 2 * measured.margin;
    int vextra = hextra;
    int m = measured.indent;
    if (m < 0 && measured.frame)
        m = fontMetrics().horizontalAdvance(QLatin1Char('x')) - measured.margin * 2;
    if (m > 0) {
        const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), Qt::Alignment(QFlag(measured.alignment)));
        if (align & (Qt::AlignLeft | Qt::AlignRight))
            hextra += m;
        if (align & (Qt::AlignTop | Qt::AlignBottom))
            vextra += m;
    }
    const QMargins& c = measured.contents;
    return QSize(hextra + c.left() + c.right(), vextra + c.top() + c.bottom());
}

// The width QLabel takes for a label width: never less than a minimum width set.
int ConferenceLabel::effectiveWidth(int width) const
{
    return measured.minimum.width() > 0 ? std::max(width, measured.minimum.width()) : width;
}

// The width QLabel lays its text out at for a label width of at least 0.
qreal ConferenceLabel::textWidthFor(int width) const
{
    return std::max(effectiveWidth(width) - extras().width(), 0);
}

// QLabel's size of its text for a width (-1: the size it would like).
QSize ConferenceLabel::sizeForWidth(int width) const
{
    QSizeF size;
    if (effectiveWidth(width) >= 0) {
        const Extent e = extentAt(textWidthFor(width));
        size = QSizeF(e.width, e.height);
    } else {
        size = adjustedSize();
    }
    const QSize text(int(std::ceil(size.width())), int(std::ceil(size.height())));
    return (text + extras()).expandedTo(measured.minimum);
}

// QLabel's two hints, worked out together as QLabel does.
void ConferenceLabel::hints() const
{
    if (hint.isValid())
        return;
    // The widths the hints first lay the text out at, in one round.
    layOut({qreal(eightyXs()), textWidthFor(0), textWidthFor(QWIDGETSIZE_MAX)});
    hint = sizeForWidth(-1);
    minimum = QSize(sizeForWidth(0).width(), std::min(hint.height(), sizeForWidth(QWIDGETSIZE_MAX).height()));
}

QSize ConferenceLabel::hinted(bool least) const
{
    ensurePolished();
    forgetIfChanged();
    if (!measuresInPieces())
        return least ? QLabel::minimumSizeHint() : QLabel::sizeHint();
    hints();
    return least ? minimum : hint;
}

QSize ConferenceLabel::sizeHint() const { return hinted(false); }

QSize ConferenceLabel::minimumSizeHint() const { return hinted(true); }

// The scroll area and the window's layouts ask a dozen times per refresh, and
// QLabel lays its whole text out twice for every answer: each answer is kept.
int ConferenceLabel::heightForWidth(int width) const
{
    forgetIfChanged();
    const auto known = heights.find(width);
    if (known != heights.end())
        return known->second;
    const int height = measuresInPieces() ? sizeForWidth(width).height() : QLabel::heightForWidth(width);
    heights.emplace(width, height);
    return height;
}

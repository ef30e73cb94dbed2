#pragma once
// The Gerar Tabela window's conference text: a rich-text, word-wrapped QLabel
// whose size answers are those QLabel gives, worked out once per text.
//
// The conference is one paragraph whose lines are joined by "<br>", and Qt lays
// a paragraph out whole: for its size hints QLabel lays the whole text out nine
// times, and twice more for every height asked of it. With the hundreds of
// overlap lines of a large template that took most of a refresh. A long text is
// therefore measured here in pieces of whole lines, each piece laid out on a
// thread of its own: the lines of a paragraph are broken one by one, so the
// pieces' heights add up to the paragraph's and the widest piece is as wide as
// it is. The arithmetic around the layouts is QLabel's own, so every answer is
// the one QLabel would give; a short text is left to QLabel altogether.
#include <QLabel>
#include <QMargins>

#include <map>

class ConferenceLabel : public QLabel {
public:
    using QLabel::QLabel;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

private:
    // The document's extent when laid out at one text width.
    struct Extent {
        qreal width = 0;
        qreal height = 0;
        qreal ideal = 0;
    };

    // Everything a size answer depends on; a change of any of them measures again.
    struct Inputs {
        QString text;
        QFont font;
        QMargins contents;
        int margin = 0;
        int indent = 0;
        int frame = 0;
        int alignment = 0;  // with the word-wrap flag, as QLabel keeps it
        QSize minimum;
        bool operator==(const Inputs& o) const;
    };

    void forgetIfChanged() const;
    bool measuresInPieces() const { return !pieces.isEmpty(); }
    void layOut(std::initializer_list<qreal> textWidths) const;
    Extent extentAt(qreal textWidth) const;
    int eightyXs() const;
    QSizeF adjustedSize() const;
    QSize extras() const;
    int effectiveWidth(int width) const;
    qreal textWidthFor(int width) const;
    QSize sizeForWidth(int width) const;
    void hints() const;
    QSize hinted(bool least) const;

    mutable Inputs measured;
    mutable QStringList pieces;  // empty: the text is short and QLabel measures it
    mutable std::map<qreal, Extent> extents;
    mutable std::map<int, int> heights;
    mutable QSize hint, minimum;
};

// The conference label answers every size question as a plain QLabel with the
// same text and looks would: a long text measured in pieces on the thread pool,
// a short one by QLabel itself, and again after any change to what a size
// depends on.
#include "ConferenceLabel.h"
#include "PluginTema.h"

#include <QtTest>

namespace {

enum Names { Short, Wrapping, Unbreakable, BoldAtPieceEnd };

// A conference as the window writes it: the heading, one line per overlap,
// the closing line and, for some, the open polylines' line.
QString conference(int overlaps, Names names)
{
    QStringList lines{QStringLiteral("<b>Conferência</b>")};
    for (int i = 0; i < overlaps; ++i) {
        QString a = QStringLiteral("Feição %1").arg(i);
        if (names == Wrapping)
            a = QStringLiteral("Área de uso alternativo do solo na margem do córrego ").repeated(1 + i % 3) + a;
        if (names == Unbreakable && i % 50 == 7)
            a = QStringLiteral("Talhão_").repeated(30);
        if (names == BoldAtPieceEnd && i % 64 == 62) {
            lines << QStringLiteral("<b>%1</b>").arg(a);
            continue;
        }
        lines << QStringLiteral("⚠ <b>%1 × %2: %3 ha sobrepostos</b> — contados 2 vezes no total &nbsp;"
                                "<a href='ov:%4'>mostrar onde</a>")
                     .arg(a, QStringLiteral("Vegetação Nativa"), QString::number(0.0123 * (i + 1), 'f', 4))
                     .arg(i);
    }
    lines << QStringLiteral("Área Restante 12,3456 ha = Resíduo 1,0000 + sobreposição 2,0000 + diferença do "
                            "desenho 0,0000 <span style='color:#c62828'>(diferença de 9,3456 ha: feição fora do "
                            "Perímetro ou RL/APP sobreposta)</span>");
    if (overlaps % 2)
        lines << QStringLiteral("⚠ 3 polilinha(s) aberta(s) nas camadas da tabela — ignorada(s)");
    return lines.join(QStringLiteral("<br>"));
}

struct Looks {
    bool sheet = false;
    int margin = 0;
    int indent = -1;
    int minimumWidth = 0;
    int pointSize = 0;  // 0: the application's font
};

void dress(QLabel& label, const QString& text, const Looks& looks)
{
    label.setTextFormat(Qt::RichText);
    label.setWordWrap(true);
    if (looks.sheet)
        label.setStyleSheet(PluginTema::estiloAviso());
    label.setMargin(looks.margin);
    label.setIndent(looks.indent);
    if (looks.minimumWidth)
        label.setMinimumWidth(looks.minimumWidth);
    if (looks.pointSize) {
        QFont f = label.font();
        f.setPointSize(looks.pointSize);
        label.setFont(f);
    }
    label.setText(text);
}

// A label's size hints and its heights at a few widths.
QList<QSize> answers(const QLabel& label)
{
    QList<QSize> all{label.sizeHint(), label.minimumSizeHint()};
    for (int width : {0, 57, 240, 641, 927, 4000})
        all << QSize(width, label.heightForWidth(width));
    return all;
}

}  // namespace

Q_DECLARE_METATYPE(Names)

class TestConferenceLabel : public QObject {
    Q_OBJECT

private slots:
    void sameAsQLabel_data();
    void sameAsQLabel();
    void sameAfterChanges();
};

void TestConferenceLabel::sameAsQLabel_data()
{
    QTest::addColumn<int>("overlaps");
    QTest::addColumn<Names>("names");
    QTest::addColumn<bool>("sheet");
    QTest::addColumn<int>("margin");
    QTest::addColumn<int>("indent");
    QTest::addColumn<int>("minimumWidth");
    QTest::addColumn<int>("pointSize");

    QTest::newRow("short text, measured by QLabel") << 5 << Short << true << 0 << -1 << 0 << 0;
    QTest::newRow("two pieces exactly") << 126 << Short << false << 0 << -1 << 0 << 0;
    QTest::newRow("two pieces and a line") << 127 << Short << true << 0 << -1 << 0 << 0;
    QTest::newRow("the large template's overlaps") << 1278 << Short << true << 0 << -1 << 0 << 0;
    QTest::newRow("lines that wrap") << 700 << Wrapping << true << 0 << -1 << 0 << 0;
    QTest::newRow("a word wider than the lines") << 400 << Unbreakable << true << 0 << -1 << 0 << 0;
    QTest::newRow("an all-bold line closing pieces") << 400 << BoldAtPieceEnd << false << 0 << -1 << 0 << 0;
    QTest::newRow("margin and indent") << 300 << Wrapping << false << 3 << 5 << 0 << 0;
    QTest::newRow("frame's indent with a margin") << 300 << Short << true << 2 << -1 << 0 << 0;
    QTest::newRow("a minimum width") << 300 << Wrapping << true << 0 << -1 << 700 << 0;
    QTest::newRow("a larger font") << 300 << Wrapping << true << 0 << -1 << 0 << 15;
}

void TestConferenceLabel::sameAsQLabel()
{
    QFETCH(int, overlaps);
    QFETCH(Names, names);
    Looks looks;
    QFETCH(bool, sheet);
    looks.sheet = sheet;
    QFETCH(int, margin);
    looks.margin = margin;
    QFETCH(int, indent);
    looks.indent = indent;
    QFETCH(int, minimumWidth);
    looks.minimumWidth = minimumWidth;
    QFETCH(int, pointSize);
    looks.pointSize = pointSize;

    const QString text = conference(overlaps, names);
    ConferenceLabel label;
    QLabel plain;
    dress(label, text, looks);
    dress(plain, text, looks);
    const QList<QSize> expected = answers(plain);
    QCOMPARE(answers(label), expected);
    // Asked again, the kept answers.
    QCOMPARE(answers(label), expected);
}

// Whatever a size depends on changes after the label has answered: the text,
// the font, the style sheet, the margin; each time it answers as QLabel does.
void TestConferenceLabel::sameAfterChanges()
{
    ConferenceLabel label;
    QLabel plain;
    for (QLabel* l : {static_cast<QLabel*>(&label), &plain})
        dress(*l, conference(300, Short), Looks{});
    QCOMPARE(answers(label), answers(plain));

    for (QLabel* l : {static_cast<QLabel*>(&label), &plain})
        l->setText(conference(301, Wrapping));
    QCOMPARE(answers(label), answers(plain));

    for (QLabel* l : {static_cast<QLabel*>(&label), &plain}) {
        QFont f = l->font();
        f.setPointSize(f.pointSize() + 3);
        f.setBold(true);
        l->setFont(f);
    }
    QCOMPARE(answers(label), answers(plain));

    for (QLabel* l : {static_cast<QLabel*>(&label), &plain})
        l->setStyleSheet(PluginTema::estiloAviso());
    QCOMPARE(answers(label), answers(plain));

    for (QLabel* l : {static_cast<QLabel*>(&label), &plain})
        l->setMargin(4);
    QCOMPARE(answers(label), answers(plain));

    // Back to a short text: QLabel's own answers again.
    for (QLabel* l : {static_cast<QLabel*>(&label), &plain})
        l->setText(conference(2, Short));
    QCOMPARE(answers(label), answers(plain));
}

QTEST_MAIN(TestConferenceLabel)
#include "tst_conferencelabel.moc"

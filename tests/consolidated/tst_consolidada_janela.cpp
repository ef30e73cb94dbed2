// The Área Consolidada window through the stand-in host: what it offers at opening, the table
// rebuilt from the stored settings, the settings Prévia writes and the next opening restores,
// the two ways of choosing pieces, a click arriving after the window is gone, and a window
// whose drawing is no longer the host's.
#include "standin/DrawingBuilder.h"
#include "standin/SettingsFolder.h"
#include "standin/StandinHost.h"
#include "module/VerdantiComandos.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QScrollBar>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTableWidget>
#include <QStyleOptionViewItem>
#include <QtTest>

#include <algorithm>
#include <cmath>

using Standin::DrawingBuilder;

namespace {

// Lower-left corner of the test property. Everything is drawn, and clicked, as an offset in metres
// from it, so a click at QPointF(50, 500) lands at 500050, 7400500.
constexpr double E0 = 500000.0;
constexpr double N0 = 7400000.0;

// Layer names double as row labels in the table and as the tail of the settings keys "tirar/" and
// "largura/", so the accents and the space in them are exercised there too.
const QString kPerimetro = QStringLiteral("Perímetro");
const QString kMata = QStringLiteral("Mata Nativa");
const QString kCorrego = QStringLiteral("Córrego");
const QString kDestino = QStringLiteral("Area_Consolidada");

// A 1000 m square property, a native-vegetation square inside it, three stream lines (one across
// the property from south to north) and the result of an earlier run.
DrawingBuilder fazenda()
{
    // Returned by value, so a test can add objects to its own copy before build() without touching
    // the others. The layers are declared in the order that abertura expects in the lists and the
    // table.
    DrawingBuilder b;
    b.layer(kPerimetro).layer(kMata).layer(kCorrego).layer(kDestino);
    b.rect(kPerimetro, E0, N0, 1000, 1000);
    b.rect(kMata, E0 + 100, N0 + 100, 200, 200);
    // Overshoots the property by 50 m at both ends, so once widened it cuts the square fully in
    // two: a western piece that holds the vegetation and an eastern one. Only 1000 m of it lies
    // inside.
    b.line(kCorrego, {{E0 + 600, N0 - 50}, {E0 + 600, N0 + 1050}});
    // This line and the next lie wholly inside the eastern piece without reaching its edge, so
    // widened they become holes in it rather than further cuts.
    b.line(kCorrego, {{E0 + 700, N0 + 100}, {E0 + 750, N0 + 200}});
    b.line(kCorrego, {{E0 + 800, N0 + 100}, {E0 + 850, N0 + 200}});
    // Lies 1000 m east of the property, so it cannot change the area of any result. It exists to
    // give the destination layer a closed object and an entity to count.
    b.rect(kDestino, E0 + 2000, N0, 10, 10);
    return b;
}

// Pointers to the dialog's children, all owned by the dialog. They dangle as soon as fecharJanela
// has run, so a test must not read them after that unless it calls abrir again.
struct Janela {
    QDialog* dialog = nullptr;
    QComboBox* perimetro = nullptr;
    QComboBox* destino = nullptr;
    QTableWidget* tabela = nullptr;
    QDoubleSpinBox* minimo = nullptr;
    QRadioButton* soClique = nullptr;
    QRadioButton* todos = nullptr;
    QLabel* info = nullptr;
    QPushButton* previa = nullptr;
    QPushButton* gerar = nullptr;

    // False for the empty Janela that abrir returns when no dialog came up. Tests check it before
    // touching a field, since the methods below dereference tabela without a test of their own.
    explicit operator bool() const { return dialog && perimetro && destino && tabela && minimo && info && gerar; }

    QStringList linhas() const
    {
        QStringList out;
        for (int r = 0; r < tabela->rowCount(); ++r)
            out << tabela->item(r, 0)->text();
        return out;
    }
    // Gives -1 for a layer that has no row, such as the one chosen as perimeter or destination.
    // marca needs a layer that is present, because item(-1, 0) is null; largura returns null
    // instead.
    int linha(const QString& camada) const { return int(linhas().indexOf(camada)); }
    Qt::CheckState marca(const QString& camada) const { return tabela->item(linha(camada), 0)->checkState(); }
    QDoubleSpinBox* largura(const QString& camada) const
    {
        // The width sits in column 2 as a cell widget, not as an item. The cast also gives null if
        // some other kind of widget is there.
        return qobject_cast<QDoubleSpinBox*>(tabela->cellWidget(linha(camada), 2));
    }
};

// Runs the command and then finds its window by object name, since the call hands nothing back
// here. Each child is also looked up by name, so renaming a widget in the dialog leaves a null
// pointer here instead of a compile error.
Janela abrir(Standin::Host& host)
{
    verdantiAreaConsolidada(&host);
    Janela j;
    const QList<QDialog*> all =
        host.mainWindow()->findChildren<QDialog*>(QStringLiteral("verdantiConsolidadaDialog"), Qt::FindDirectChildrenOnly);
    if (all.isEmpty())
        return j;
    // Children are kept in order of creation, so the last match is the window just opened.
    j.dialog = all.last();
    j.perimetro = j.dialog->findChild<QComboBox*>(QStringLiteral("consolidadaPerimetro"));
    j.destino = j.dialog->findChild<QComboBox*>(QStringLiteral("consolidadaDestino"));
    j.tabela = j.dialog->findChild<QTableWidget*>(QStringLiteral("consolidadaCamadas"));
    j.minimo = j.dialog->findChild<QDoubleSpinBox*>(QStringLiteral("consolidadaMinimo"));
    j.soClique = j.dialog->findChild<QRadioButton*>(QStringLiteral("consolidadaSoClique"));
    j.todos = j.dialog->findChild<QRadioButton*>(QStringLiteral("consolidadaTodos"));
    j.info = j.dialog->findChild<QLabel*>(QStringLiteral("consolidadaInfo"));
    j.previa = j.dialog->findChild<QPushButton*>(QStringLiteral("consolidadaPrevia"));
    j.gerar = j.dialog->findChild<QPushButton*>(QStringLiteral("consolidadaGerar"));
    return j;
}

// WCAG's contrast ratio of two colours on the screen's sRGB curve.
double contraste(const QColor& a, const QColor& b)
{
    // Relative luminance: each channel is made linear first, then weighted. The three weights add
    // up to 1, so black gives 0 and white gives 1.
    auto luminancia = [](const QColor& c) {
        auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminancia(a), lb = luminancia(b);
    // Lighter over darker, so the order of the arguments does not matter. Equal colours give 1,
    // and white on black gives 1.05 / 0.05 = 21, the highest possible.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The host's palette for its dark theme, as the stand-in desktop sets it.
QPalette paletaEscura()
{
    QPalette p;
    const QColor janela(0x2b, 0x2f, 0x33), base(0x1b, 0x1f, 0x24), texto(0xe3, 0xe8, 0xec);
    p.setColor(QPalette::Window, janela);
    p.setColor(QPalette::WindowText, texto);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0x23, 0x27, 0x2c));
    p.setColor(QPalette::Text, texto);
    p.setColor(QPalette::Button, QColor(0x33, 0x38, 0x3d));
    p.setColor(QPalette::ButtonText, texto);
    p.setColor(QPalette::Highlight, QColor(0x0e, 0x63, 0x9c));
    return p;
}

// Closes the window and proves that it was really destroyed. A failing QVERIFY returns from this
// helper only, but the test still counts as failed.
void fecharJanela(QDialog* dialog)
{
    QPointer<QDialog> guard(dialog);
    dialog->close();
    // Delete-on-close goes through deleteLater, and the test function does not return to the event
    // loop that would carry it out. Delivering the deferred deletes by hand makes the guard go
    // null at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guard.isNull());
}

QStringList itens(const QComboBox* c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

// Expected warning for a single dropped vertex, used by perimetroDanificado. The coordinate 1e308
// there is finite but far beyond the 1e9 m limit named in the text.
const QString kAvisoUm =
    QStringLiteral("⚠ 1 polilinha(s) com vértice(s) não finito(s) ou além de 1e9 m — vértice(s) ignorado(s)");

const QString kOutroDesenho = QStringLiteral(
    "O desenho desta janela não é mais o desenho ativo. Feche a janela e abra a Área Consolidada de novo no desenho em "
    "que vai trabalhar.");

}  // namespace

// Each test builds its own SettingsFolder and Host, so stored settings never pass from one test to
// another. The folder is declared first and so destroyed last, after the host and the windows that
// belong to it. The _data slots feed the rows of the test with the same name.
class TestConsolidadaJanela : public QObject {
    Q_OBJECT

private slots:
    // With no drawing open the command must stop at one message box and leave no dialog behind,
    // not even a hidden one.
    void semDesenho()
    {
        Standin::SettingsFolder settings;
        Standin::Host host;
        verdantiAreaConsolidada(&host);
        QCOMPARE(host.prompts().size(), 1);
        QCOMPARE(host.prompts()[0].kind, QStringLiteral("messageBox"));
        QVERIFY(host.prompts()[0].parentWasNull);
        QCOMPARE(host.prompts()[0].title, QStringLiteral("Área Consolidada"));
        QCOMPARE(host.prompts()[0].text, QStringLiteral("Abra um desenho primeiro."));
        QVERIFY(host.mainWindow()->findChildren<QDialog*>().isEmpty());
    }

    void abertura()
    {
        Standin::SettingsFolder settings;
        Standin::Host host;
        host.openDrawing(fazenda().build());
        const Janela j = abrir(host);
        QVERIFY(j);
        QVERIFY(j.dialog->isVisible());
        QVERIFY(j.dialog->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(j.dialog->windowTitle(), QStringLiteral("Área Consolidada — Verdanti"));
        // The window asks for 620 x 520, but a large font or style can push its minimum above
        // that, so the expected size grows with the minimum hint.
        QCOMPARE(j.dialog->size(), QSize(620, 520).expandedTo(j.dialog->minimumSizeHint()));
        // Only layers with a closed object can be a perimeter, which leaves out kCorrego and its
        // three lines. The destination list offers all four layers and also accepts a typed name.
        QCOMPARE(itens(j.perimetro), (QStringList{kPerimetro, kMata, kDestino}));
        QCOMPARE(j.perimetro->currentText(), kPerimetro);
        QVERIFY(j.destino->isEditable());
        QCOMPARE(itens(j.destino), (QStringList{kPerimetro, kMata, kCorrego, kDestino}));
        QCOMPARE(j.destino->currentText(), kDestino);
        // The table leaves out the layers currently chosen as perimeter and destination, so its
        // rows depend on both boxes.
        QCOMPARE(j.linhas(), (QStringList{kMata, kCorrego}));
        QCOMPARE(j.marca(kMata), Qt::Checked);
        QCOMPARE(j.marca(kCorrego), Qt::Unchecked);
        QCOMPARE(j.tabela->item(j.linha(kMata), 1)->text(), QStringLiteral("1 polígono(s) · 0 linha(s)"));
        QCOMPARE(j.tabela->item(j.linha(kCorrego), 1)->text(), QStringLiteral("0 polígono(s) · 3 linha(s)"));
        // An exact comparison: the name cell can be ticked but neither selected nor edited, and
        // any extra flag fails the test.
        QCOMPARE(j.tabela->item(0, 0)->flags(), Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        QCOMPARE(j.largura(kMata)->objectName(), QStringLiteral("consolidadaLargura_Mata Nativa"));
        QCOMPARE(j.largura(kMata)->value(), 0.0);
        // At 0 the box shows a text instead of a number. It is disabled because this layer has no
        // lines that a width could apply to.
        QCOMPARE(j.largura(kMata)->text(), QStringLiteral("— (ignora linhas)"));
        QVERIFY(!j.largura(kMata)->isEnabled());
        QCOMPARE(j.largura(kCorrego)->value(), 2.0);
        QVERIFY(j.largura(kCorrego)->isEnabled());
        QCOMPARE(j.minimo->value(), 100.0);
        QVERIFY(j.soClique->isChecked());
        QVERIFY(!j.todos->isChecked());
        QCOMPARE(j.info->text(), QStringLiteral("Escolha e clique em Prévia."));
        QVERIFY(!j.gerar->isEnabled());
        fecharJanela(j.dialog);
        QVERIFY(settings.hostIniText().isEmpty());  // closing without Prévia stores nothing
    }

    // A layer of closed objects only keeps its width, disabled; an object too short to be
    // closed counts as a line.
    void contagens()
    {
        Standin::SettingsFolder settings;
        Standin::Host host;
        DrawingBuilder b = fazenda();
        // A closed-only layer like kMata, yet it opens at width 2 where kMata opens at 0, so the
        // default width does not come from the object counts alone.
        b.rect(QStringLiteral("Rio Grande"), E0 + 10, N0 + 10, 5, 5);
        // Goes out 10 m and back to its start. The ends meet, but there are only two distinct
        // points and no area, so it is counted as a line, keeps its width enabled and is not
        // offered as a perimeter.
        b.line(QStringLiteral("Lago"), {{E0 + 400, N0 + 400}, {E0 + 410, N0 + 400}, {E0 + 400, N0 + 400}});
        host.openDrawing(b.build());
        const Janela j = abrir(host);
        QVERIFY(j);
        QDoubleSpinBox* rio = j.largura(QStringLiteral("Rio Grande"));
        QVERIFY(rio);
        QVERIFY(!rio->isEnabled());
        QCOMPARE(rio->value(), 2.0);
        QCOMPARE(j.marca(QStringLiteral("Rio Grande")), Qt::Checked);
        QCOMPARE(j.tabela->item(j.linha(QStringLiteral("Lago")), 1)->text(),
                 QStringLiteral("0 polígono(s) · 1 linha(s)"));
        QVERIFY(j.largura(QStringLiteral("Lago"))->isEnabled());
        QVERIFY(!itens(j.perimetro).contains(QStringLiteral("Lago")));
        fecharJanela(j.dialog);
    }

    void ajustesDaPrevia()
    {
        Standin::SettingsFolder settings;
        Standin::Host host;
        host.openDrawing(fazenda().build());
        Janela j = abrir(host);
        QVERIFY(j);
        // The values set from here on differ from those at opening, for instance 6.5 against 2 and
        // 50 against 100, so the second opening cannot pass by falling back on defaults.
        j.todos->setChecked(true);
        j.tabela->item(j.linha(kCorrego), 0)->setCheckState(Qt::Checked);
        j.largura(kCorrego)->setValue(6.5);
        j.minimo->setValue(50);
        // No layer of the drawing has this name. Prévia must store the typed text as it stands,
        // and the next opening must show it again although it is not in the list.
        j.destino->setCurrentText(QStringLiteral("Resultado AC"));
        j.previa->click();
        {
            // Reads the file while the window is still open, which shows that Prévia itself writes
            // the settings and not the closing of the window.
            QSettings s(settings.hostIniPath(), QSettings::IniFormat);
            s.beginGroup(QStringLiteral("Verdanti/consolidada"));
            QCOMPARE(s.value("perimetro").toString(), kPerimetro);
            QCOMPARE(s.value("destino").toString(), QStringLiteral("Resultado AC"));
            QCOMPARE(s.value("minimo").toDouble(), 50.0);
            QCOMPARE(s.value("todos").toBool(), true);
            QCOMPARE(s.value(QStringLiteral("tirar/") + kMata).toBool(), true);
            QCOMPARE(s.value(QStringLiteral("tirar/") + kCorrego).toBool(), true);
            // The width is stored even for a layer whose box is disabled, so every row has both a
            // "tirar/" and a "largura/" key.
            QCOMPARE(s.value(QStringLiteral("largura/") + kMata).toDouble(), 0.0);
            QCOMPARE(s.value(QStringLiteral("largura/") + kCorrego).toDouble(), 6.5);
        }
        fecharJanela(j.dialog);

        j = abrir(host);
        QVERIFY(j);
        QCOMPARE(j.perimetro->currentText(), kPerimetro);
        QCOMPARE(j.destino->currentText(), QStringLiteral("Resultado AC"));
        QCOMPARE(j.minimo->value(), 50.0);
        QVERIFY(j.todos->isChecked());
        // The old destination layer is back in the table now that another one is chosen.
        QCOMPARE(j.linhas(), (QStringList{kMata, kCorrego, kDestino}));
        QCOMPARE(j.marca(kCorrego), Qt::Checked);
        QCOMPARE(j.largura(kCorrego)->value(), 6.5);
        fecharJanela(j.dialog);
    }

    // The table comes back from the stored settings, not from the edits since; the preview
    // and the Gerar button are reset.
    void trocaDePerimetro()
    {
        Standin::SettingsFolder settings;
        Standin::Host host;
        Standin::Desenho* d = host.openDrawing(fazenda().build());
        const Janela j = abrir(host);
        QVERIFY(j);
        j.todos->setChecked(true);
        // Stores kMata ticked and kCorrego unticked. The edits below reverse both, so the rebuilt
        // table tells whether the stored values or the edits were used.
        j.previa->click();
        QVERIFY(d->preview().has_value());
        QVERIFY(j.gerar->isEnabled());
        const QString info = j.info->text();
        j.tabela->item(j.linha(kCorrego), 0)->setCheckState(Qt::Checked);
        j.tabela->item(j.linha(kMata), 0)->setCheckState(Qt::Unchecked);

        j.perimetro->setCurrentText(kMata);
        // The old perimeter becomes a row and the new one leaves the table. kDestino stays out, as
        // it is still the destination.
        QCOMPARE(j.linhas(), (QStringList{kPerimetro, kCorrego}));
        QCOMPARE(j.marca(kCorrego), Qt::Unchecked);
        j.perimetro->setCurrentText(kPerimetro);
        QCOMPARE(j.marca(kMata), Qt::Checked);
        QVERIFY(!j.gerar->isEnabled());
        QVERIFY(!d->preview().has_value());
        // The summary of the last preview stays on screen although the preview itself is gone and
        // Gerar is disabled.
        QCOMPARE(j.info->text(), info);
        fecharJanela(j.dialog);
    }

    // What Prévia reads of the drawing, seen in the summary's first line.
    void previaLe_data()
    {
        QTest::addColumn<bool>("linhaNoPerimetro");
        QTest::addColumn<bool>("tirarMata");
        QTest::addColumn<bool>("tirarCorrego");
        QTest::addColumn<double>("largura");
        QTest::addColumn<QString>("resumo");
        // 1000 x 1000 m is 100 ha, less 200 x 200 m of vegetation, 4 ha, leaves 96 ha. The stream
        // layer opens unticked and takes nothing.
        QTest::newRow("as opened") << false << true << false << 2.0 << "<b>1 pedaço(s) · 96,0000 ha</b>";
        QTest::newRow("an open line on the perimeter layer takes no part")
            << true << true << false << 2.0 << "<b>1 pedaço(s) · 96,0000 ha</b>";
        QTest::newRow("an unticked layer takes nothing") << false << false << false << 2.0
                                                         << "<b>1 pedaço(s) · 100,0000 ha</b>";
        QTest::newRow("a ticked layer at width 0 ignores its lines")
            << false << true << true << 0.0 << "<b>1 pedaço(s) · 96,0000 ha</b>";
        // 1 km of a 2 m strip across, and two strips of 111.8 m inside the eastern piece.
        QTest::newRow("a ticked layer's lines widened")
            << false << true << true << 2.0 << "<b>2 pedaço(s) · 95,7553 ha</b>";
    }

    void previaLe()
    {
        QFETCH(bool, linhaNoPerimetro);
        QFETCH(bool, tirarMata);
        QFETCH(bool, tirarCorrego);
        QFETCH(double, largura);
        QFETCH(QString, resumo);
        Standin::SettingsFolder settings;
        Standin::Host host;
        DrawingBuilder b = fazenda();
        if (linhaNoPerimetro)
            b.line(kPerimetro, {{E0 + 300, N0 - 50}, {E0 + 300, N0 + 1050}});
        host.openDrawing(b.build());
        const Janela j = abrir(host);
        QVERIFY(j);
        // Takes every piece at once, so the preview is ready when click() returns and no point has
        // to be given on the drawing.
        j.todos->setChecked(true);
        j.tabela->item(j.linha(kMata), 0)->setCheckState(tirarMata ? Qt::Checked : Qt::Unchecked);
        j.tabela->item(j.linha(kCorrego), 0)->setCheckState(tirarCorrego ? Qt::Checked : Qt::Unchecked);
        j.largura(kCorrego)->setValue(largura);
        j.previa->click();
        // Compares the start only, as the summary goes on with further lines after the total. The
        // full text is printed on failure.
        QVERIFY2(j.info->text().startsWith(resumo), qPrintable(j.info->text()));
        fecharJanela(j.dialog);
    }

    void todosNuncaEsconde()
    {
        Standin::SettingsFolder settings;
        Standin::Host host;
        Standin::Desenho* d = host.openDrawing(fazenda().build());
        const Janela j = abrir(host);
        QVERIFY(j);
        j.todos->setChecked(true);
        j.previa->click();
        QVERIFY(j.dialog->isVisible());
        // With all pieces asked for there is nothing to pick, so the window must neither hide nor
        // leave a point request waiting in the drawing.
        QVERIFY(!d->pickPointPending());
        QVERIFY(d->preview().has_value());
        // True here, where all pieces were taken; clique expects false for a single picked piece.
        QCOMPARE(d->preview()->flag, true);
        QCOMPARE(d->preview()->color, QColor(QStringLiteral("#FFAA00")));
        QCOMPARE(d->preview()->rings.size(), 2);  // the property and its hole
        fecharJanela(j.dialog);
        QVERIFY(!d->preview().has_value());  // closing clears it
    }

    void clique_data()
    {
        QTest::addColumn<QPointF>("ponto");
        QTest::addColumn<bool>("cancelar");
        QTest::addColumn<int>("aneis");  // of the preview after the click; -1: none
        QTest::addColumn<QString>("info");
        // Points are metres from the property's corner. The western piece has its outline and the
        // vegetation hole, so 2 rings; the eastern one has its outline and two strips, so 3.
        QTest::newRow("in the western piece") << QPointF(50, 500) << false << 2 << QString();
        QTest::newRow("in the eastern piece, two strips inside it")
            << QPointF(900, 500) << false << 3 << QString();
        QTest::newRow("in the vegetation, a hole")
            << QPointF(200, 200) << false << -1
            << QStringLiteral("O clique não caiu numa área consolidada (está fora do perímetro ou dentro de uma "
                              "camada marcada). Clique em Prévia de novo.");
        // The 2 m strip runs from 599 to 601, so this point is on its centre line, in neither
        // piece. An empty info means the text is not compared for that row.
        QTest::newRow("in the stream's strip") << QPointF(600, 500) << false << -1 << QString();
        // Cancelling must bring back the window with the text it had at opening, as if Prévia had
        // not been pressed.
        QTest::newRow("Esc") << QPointF() << true << -1 << QStringLiteral("Escolha e clique em Prévia.");
    }

    void clique()
    {
        QFETCH(QPointF, ponto);
        QFETCH(bool, cancelar);
        QFETCH(int, aneis);
        QFETCH(QString, info);
        Standin::SettingsFolder settings;
        Standin::Host host;
        Standin::Desenho* d = host.openDrawing(fazenda().build());
        const Janela j = abrir(host);
        QVERIFY(j);
        j.tabela->item(j.linha(kCorrego), 0)->setCheckState(Qt::Checked);
        j.previa->click();
        // By default Prévia waits for a click, so the window gets out of the way and returns once
        // the point is given or cancelled. Until then the drawing has no preview.
        QVERIFY(!j.dialog->isVisible());
        QVERIFY(d->pickPointPending());
        QCOMPARE(host.statusMessages().last(),
                 QStringLiteral("Área Consolidada — clique dentro do pedaço (ex.: o talhão); Esc volta"));
        QVERIFY(!d->preview().has_value());
        if (cancelar)
            QVERIFY(d->cancelPickPoint());
        else
            QVERIFY(d->completePickPoint(QPointF(E0, N0) + ponto));
        QVERIFY(j.dialog->isVisible());
        if (aneis < 0) {
            QVERIFY(!d->preview().has_value());
            QVERIFY(!j.gerar->isEnabled());
        } else {
            QVERIFY(d->preview().has_value());
            QCOMPARE(d->preview()->flag, false);
            QCOMPARE(d->preview()->rings.size(), aneis);
            QVERIFY(j.gerar->isEnabled());
            QVERIFY(j.info->text().startsWith(QStringLiteral("<b>1 pedaço(s) · ")));
        }
        if (!info.isEmpty())
            QCOMPARE(j.info->text(), info);
        fecharJanela(j.dialog);
    }

    void gerarDuasVezes()
    {
        Standin::SettingsFolder settings;
        Standin::Host host;
        Standin::Desenho* d = host.openDrawing(fazenda().build());
        const Janela j = abrir(host);
        QVERIFY(j);
        j.todos->setChecked(true);
        j.previa->click();
        QVERIFY(j.gerar->isEnabled());
        j.gerar->click();
        QVERIFY(!j.gerar->isEnabled());
        // click() on a disabled button does nothing. The invokeMethod after it emits the signal
        // directly and skips that check, so the handler must also refuse on its own once the
        // preview has been written.
        j.gerar->click();
        QMetaObject::invokeMethod(j.gerar, "clicked");  // even a click that gets through
        QCOMPARE(host.log().count(QStringLiteral("addPolylines")), 1);
        // The whole result has to be undone in one step.
        QCOMPARE(d->undoSteps(), 1);
        QCOMPARE(d->entitiesOn(kDestino).size(), 2);  // the earlier run's square and the new piece
        fecharJanela(j.dialog);
    }

    // Numbers in the Brazilian form whatever the system's locale, a "." typed alone as the
    // decimal mark read as the comma, and dots beside a comma as thousands separators.
    void numerosBrasileiros_data()
    {
        QTest::addColumn<QLocale>("sistema");
        QTest::newRow("C") << QLocale::c();
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates);
        QTest::newRow("Portuguese") << QLocale(QLocale::Portuguese, QLocale::Brazil);
    }

    void numerosBrasileiros()
    {
        QFETCH(QLocale, sistema);
        // A default-constructed QLocale is the current default, kept here so that it can be put
        // back.
        const QLocale antes;
        QLocale::setDefault(sistema);
        Standin::SettingsFolder settings;
        Standin::Host host;
        host.openDrawing(fazenda().build());
        const Janela j = abrir(host);
        // Put back before the first check that can end the test, so a window that fails to open
        // does not leave the row's locale to later tests. Only the opening runs under it.
        QLocale::setDefault(antes);
        QVERIFY(j);
        QDoubleSpinBox* largura = j.largura(kCorrego);
        QCOMPARE(largura->text(), QStringLiteral("2,00 m"));
        QCOMPARE(j.minimo->text(), QStringLiteral("100 m²"));
        // Selects the number so that the typed keys replace it; Enter then commits the text, and
        // the value is read after that.
        largura->selectAll();
        QTest::keyClicks(largura, QStringLiteral("4.5"));
        QTest::keyClick(largura, Qt::Key_Enter);
        QCOMPARE(largura->value(), 4.5);
        QCOMPARE(largura->text(), QStringLiteral("4,50 m"));
        // Beside a comma the dots stand between thousands; a field of whole square metres rounds.
        j.minimo->selectAll();
        QTest::keyClicks(j.minimo, QStringLiteral("1.234,4"));
        QTest::keyClick(j.minimo, Qt::Key_Enter);
        // "1.234,4" reads as 1234.4 and rounds to 1234. Shown back, it has no thousands separator.
        QCOMPARE(j.minimo->value(), 1234.0);
        QCOMPARE(j.minimo->text(), QStringLiteral("1234 m²"));
        fecharJanela(j.dialog);
    }

    // The rows' check boxes, unchecked as checked, stand out from the table at 3:1 or more in
    // either theme: the strongest contrast inside the box's square, against the cell's own
    // background beside it, as drawn.
    void marcasVisiveis_data()
    {
        QTest::addColumn<bool>("escuro");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }

    void marcasVisiveis()
    {
        QFETCH(bool, escuro);
        const QPalette antes = QApplication::palette();
        // Property and palette are both set before the host and the window exist, so the window is
        // built in the theme under test.
        qApp->setProperty("zavridaEscuro", escuro);
        if (escuro)
            QApplication::setPalette(paletaEscura());
        Standin::SettingsFolder settings;
        Standin::Host host;
        host.openDrawing(fazenda().build());
        const Janela j = abrir(host);
        QVERIFY(j);
        QVERIFY(QTest::qWaitForWindowExposed(j.dialog));
        // Grabs the viewport and not the whole table, so the image has the same origin as
        // visualItemRect and leaves out the header.
        const QImage imagem = j.tabela->viewport()->grab().toImage();
        QStringList medidas;
        for (Qt::CheckState estado : {Qt::Unchecked, Qt::Checked}) {
            // Relies on the ticks at opening: kCorrego unticked and kMata ticked. The check two
            // lines down fails if those defaults change.
            const int linha = estado == Qt::Unchecked ? j.linha(kCorrego) : j.linha(kMata);
            QTableWidgetItem* item = j.tabela->item(linha, 0);
            QCOMPARE(item->checkState(), estado);
            // Rebuilds the option by hand to ask the style where the check box goes. The style
            // needs the HasCheckIndicator feature, the text and the cell's rectangle to lay it
            // out.
            QStyleOptionViewItem opcao;
            opcao.initFrom(j.tabela->viewport());
            opcao.widget = j.tabela;
            opcao.rect = j.tabela->visualItemRect(item);
            opcao.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
            opcao.text = item->text();
            opcao.checkState = estado;
            const QRect caixa = j.tabela->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opcao, j.tabela);
            QVERIFY(caixa.isValid() && opcao.rect.contains(caixa));
            // Background sample at mid-height, 3 pixels in from the cell's right edge, well clear
            // of the box. Reading it from the image takes in whatever the style painted behind the
            // cell.
            const QColor fundo = imagem.pixelColor(opcao.rect.right() - 3, opcao.rect.center().y());
            // Starts at 1, the lowest ratio there is. One strong pixel is enough, so either the
            // outline or the tick can carry the contrast.
            double melhor = 1;
            for (int y = caixa.top(); y <= caixa.bottom(); ++y)
                for (int x = caixa.left(); x <= caixa.right(); ++x)
                    melhor = std::max(melhor, contraste(imagem.pixelColor(x, y), fundo));
            medidas << QStringLiteral("%1: %2").arg(estado == Qt::Unchecked ? "unchecked" : "checked").arg(melhor, 0, 'f', 2);
            // The word "below" in this marker is what the final check looks for. A failing run
            // reads, for example, "unchecked: 2.40 <- below 3:1 checked: 5.10", so both states are
            // reported together.
            if (melhor < 3.0)
                medidas << QStringLiteral("<- below 3:1");
        }
        fecharJanela(j.dialog);
        // Theme and palette are restored before the verdict, so a contrast that is too low does
        // not carry the dark palette into the next tests.
        qApp->setProperty("zavridaEscuro", QVariant());
        QApplication::setPalette(antes);
        QVERIFY2(!medidas.join(' ').contains("below"), qPrintable(medidas.join(' ')));
    }

    // At its opening size the table shows every column whole: the title of the widths and the
    // "— (ignora linhas)" of a width of 0.
    void tamanhoInicial()
    {
        Standin::SettingsFolder settings;
        {
            // Stored before the host is created and in its own block, so the file is written out
            // by the time the window reads it. kCorrego would otherwise open at 2 and show the
            // shorter "2,00 m".
            QSettings s(settings.hostIniPath(), QSettings::IniFormat);
            s.setValue(QStringLiteral("Verdanti/consolidada/largura/") + kCorrego, 0.0);
        }
        Standin::Host host;
        host.openDrawing(fazenda().build());
        const Janela j = abrir(host);
        QVERIFY(j);
        QVERIFY(QTest::qWaitForWindowExposed(j.dialog));
        QCOMPARE(j.dialog->height(), 520);
        QDoubleSpinBox* largura = j.largura(kCorrego);
        QCOMPARE(largura->text(), QStringLiteral("— (ignora linhas)"));
        const QHeaderView* cabecalho = j.tabela->horizontalHeader();
        QVERIFY(cabecalho->sectionSize(2) >= cabecalho->sectionSizeHint(2));
        QVERIFY(largura->width() >= largura->sizeHint().width());
        // A maximum of 0 means there is nothing to scroll to, so the columns fit the viewport
        // together. The check after it makes sure that this was not reached by squeezing the layer
        // names to nothing.
        QCOMPARE(j.tabela->horizontalScrollBar()->maximum(), 0);
        QVERIFY(cabecalho->sectionSize(0) > 0);
        fecharJanela(j.dialog);
    }

    // A vertex no drawing can hold is dropped on reading, and the window says so beside the
    // result of what is left.
    void perimetroDanificado()
    {
        Standin::SettingsFolder settings;
        Standin::Host host;
        DrawingBuilder b;
        // Without its third vertex this is a 100 x 100 m square of 1 ha. The vegetation takes 10 x
        // 10 m, 0.01 ha, which leaves the 0,9900 ha expected below.
        b.polygon(kPerimetro, {{E0, N0}, {E0 + 100, N0}, {1e308, 1e308}, {E0 + 100, N0 + 100}, {E0, N0 + 100}});
        b.rect(kMata, E0 + 10, N0 + 10, 10, 10);
        host.openDrawing(b.build());
        const Janela j = abrir(host);
        QVERIFY(j);
        QCOMPARE(j.perimetro->currentText(), kPerimetro);
        j.todos->setChecked(true);
        j.previa->click();
        // The drawing has no destination layer, yet the text already names “Area_Consolidada”, the
        // name the window offers by itself. The warning goes after the result and does not keep
        // Gerar from being enabled.
        QCOMPARE(j.info->text(), QStringLiteral("<b>1 pedaço(s) · 0,9900 ha</b><br>Tracejado no desenho. Clique em "
                                                "Gerar para gravar na camada “Area_Consolidada”.<br>") +
                                     kAvisoUm);
        QVERIFY(j.gerar->isEnabled());
        fecharJanela(j.dialog);
    }

    void cliqueDepoisDeFechar_data()
    {
        QTest::addColumn<bool>("cancelar");
        QTest::newRow("point") << false;
        QTest::newRow("Esc") << true;
    }

    void cliqueDepoisDeFechar()
    {
        QFETCH(bool, cancelar);
        Standin::SettingsFolder settings;
        Standin::Host host;
        Standin::Desenho* d = host.openDrawing(fazenda().build());
        const Janela j = abrir(host);
        QVERIFY(j);
        j.previa->click();
        QVERIFY(d->pickPointPending());
        // The window is hidden here, waiting for the point. Closing must still destroy it, while
        // the request stays pending in the drawing.
        fecharJanela(j.dialog);
        const int antes = host.log().calls().size();
        // The drawing still accepts the answer, and the point would hit the western piece if the
        // window were alive. The late answer must do nothing: no call to the host, no preview and
        // no new window.
        QVERIFY(cancelar ? d->cancelPickPoint() : d->completePickPoint(QPointF(E0 + 50, N0 + 500)));
        QCOMPARE(host.log().calls().size(), antes);
        QVERIFY(!d->preview().has_value());
        QVERIFY(host.mainWindow()->findChildren<QDialog*>().isEmpty());
    }

    // The host closed the window's drawing and opened another: the window leaves both alone.
    void outroDesenho_data()
    {
        QTest::addColumn<QString>("passo");
        QTest::newRow("Prévia") << "previa";
        QTest::newRow("Gerar") << "gerar";
        QTest::newRow("perimeter change") << "perimetro";
        QTest::newRow("closing") << "fechar";
    }

    void outroDesenho()
    {
        QFETCH(QString, passo);
        Standin::SettingsFolder settings;
        Standin::Host host;
        host.openDrawing(fazenda().build());
        const Janela j = abrir(host);
        QVERIFY(j);
        j.todos->setChecked(true);
        // Gerar is enabled only after a preview, so this step needs one made in the first drawing
        // before it is closed.
        if (passo == QLatin1String("gerar"))
            j.previa->click();
        host.closeDrawing();
        // Same content as the first drawing, so the window has to tell the two apart by identity.
        // The log position is taken after this, which keeps the opening itself out of the
        // comparison.
        Standin::Desenho* outro = host.openDrawing(fazenda().build());
        const int antes = host.log().calls().size();
        if (passo == QLatin1String("previa"))
            j.previa->click();
        else if (passo == QLatin1String("gerar"))
            j.gerar->click();
        else if (passo == QLatin1String("perimetro"))
            j.perimetro->setCurrentText(kMata);
        else
            fecharJanela(j.dialog);
        QStringList depois;
        for (int i = antes; i < host.log().calls().size(); ++i)
            depois << host.log().calls()[i].op;
        // Exactly one call, the question of which drawing is active. Even closing must not try to
        // clear a preview, in the old drawing or in the new one.
        QCOMPARE(depois, QStringList{QStringLiteral("activeDrawing")});
        QCOMPARE(outro->entities().size(), fazenda().build()->entities().size());
        // After "fechar" the dialog is destroyed and its fields cannot be read; the other steps
        // leave it open with the notice and Gerar disabled.
        if (passo != QLatin1String("fechar")) {
            QCOMPARE(j.info->text(), kOutroDesenho);
            QVERIFY(!j.gerar->isEnabled());
            fecharJanela(j.dialog);
        }
    }
};

// Creates the QApplication that the widgets and the palette changes need. The .moc include after
// it is required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestConsolidadaJanela)
#include "tst_consolidada_janela.moc"

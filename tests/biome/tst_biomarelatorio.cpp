// The biome report without a window: the result-table rows, the figure's
// layout and pixels, and the three writers checked by outside readers
// (python-docx and lxml for the Word package, poppler and qpdf for the PDF).
// The property lies at real UTM magnitudes of zone 22.
#include "biome/BiomaRelatorio.h"
#include "TestTools.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using Bioma::Relatorio;

// Feeds hand-built reports to the functions that make the table rows, the figure's layout, its
// pixels and the PNG, DOCX and PDF files, and compares the results with literal values. exemplo()
// supplies the common report, and a test clears or replaces a few fields to reach its case. Layout
// is checked on its own, and the pixel tests then use layoutFigura() to turn ground coordinates
// into image positions. Written files go into one temporary folder and are read back, the DOCX and
// PDF ones with external programs that must be on the machine.
Q_DECLARE_METATYPE(QVector<Bioma::Linha>)

namespace {

constexpr double E0 = 500000, N0 = 7400000;

// Corners run anticlockwise from the south-west and the first is not repeated, so the ring is left
// open. Outer rings and the enclave come out with the same winding, which means a hole made with
// this helper can be told by the odd-even rule but not by its direction.
Bioma::Anel retangulo(double e, double n, double w, double h)
{
    return {{e, n}, {e + w, n}, {e + w, n + h}, {e, n + h}};
}

Bioma::Linha linha(const QString& nome, double ha, double pct)
{
    return {nome, ha, pct, Bioma::corDoBioma(nome)};
}

// A 2000 m × 1000 m property, 72,5 % Cerrado and 27,5 % Mata Atlântica; both biomes
// end 200 m north of it, and the Cerrado holds an enclave (a hole) of 100 m × 100 m
// inside the property.
Relatorio exemplo(bool lei = false)
{
    // Rings and result are independent: nothing here computes one from the other. The Cerrado ring
    // ends at E0 + 1450, so 1450 m of the 2000 m width gives 145 ha and 72.5 %, with the enclave's
    // 1 ha not taken off; Mata Atlântica has the other 550 m, 55 ha and 27.5 %. A change to a ring
    // needs the matching change in the rows by hand.
    Relatorio r;
    r.imovel = QStringLiteral("Fazenda Boa Vista");
    r.matricula = QStringLiteral("12.345");
    r.municipio = QStringLiteral("Goiânia");
    r.estado = QStringLiteral("GO");
    r.data = QStringLiteral("16/12/2026");
    r.perimetro = retangulo(E0, N0, 2000, 1000);
    r.biomas = {{QStringLiteral("Cerrado"),
                 {retangulo(E0 - 3000, N0 - 3000, 4450, 4200), retangulo(E0 + 200, N0 + 400, 100, 100)}},
                {QStringLiteral("Mata Atlântica"), {retangulo(E0 + 1450, N0 - 3000, 4000, 4200)}}};
    r.resultado.areaImovel = 200;
    r.resultado.linhas = {linha(QStringLiteral("Cerrado"), 145, 72.5), linha(QStringLiteral("Mata Atlântica"), 55, 27.5)};
    if (lei) {
        // The law's area starts at E0 + 1000 and runs past the property on the other three sides,
        // so it covers the eastern half: 1000 m × 1000 m = 100 ha, 50 % of 200 ha.
        r.lei = {{QStringLiteral("Lei"), {retangulo(E0 + 1000, N0 - 3000, 5000, 7000)}}};
        r.resultado.temLei = true;
        r.resultado.leiHa = 100;
        r.resultado.leiPct = 50;
    }
    r.fonte = QStringLiteral("Fonte: IBGE — Limite dos Biomas, escala 1:250.000 (versão 2019). Sistema de referência: "
                             "SIRGAS 2000.");
    // Zone 22 makes the document writers add the UTM sentence to the note; tests set 0 to have it
    // left out.
    r.fuso = 22;
    return r;
}

}  // namespace

// dir_ lives as long as the test object and is shared by the tests that write files, so a new test
// must choose names that no other one uses.
class TestBiomaRelatorio : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void quadro_data()
    {
        QTest::addColumn<QVector<Bioma::Linha>>("linhas");
        QTest::addColumn<double>("area");
        QTest::addColumn<double>("semBioma");
        QTest::addColumn<QStringList>("esperado");
        // With semBioma at 0 there is no row for it; the heading and the total stay even without
        // biomes.
        QTest::newRow("vazio") << QVector<Bioma::Linha>{} << 0.0 << 0.0
                               << QStringList{"Bioma|Área (ha)|% do imóvel", "Total do imóvel|0,0000|100,0 %"};
        // 65.5 ha of 2000 is 3.275 %, shown as 3,3 %. That share is worked out by the code, while
        // the 61.7 and 35 of the biome rows are passed in ready made.
        QTest::newRow("dois biomas e sem bioma")
            << QVector<Bioma::Linha>{linha("Cerrado", 1234.5, 61.7), linha("Pantanal", 700, 35)} << 2000.0 << 65.5
            << QStringList{"Bioma|Área (ha)|% do imóvel", "Cerrado|1.234,5000|61,7 %", "Pantanal|700,0000|35,0 %",
                           "Sem bioma no arquivo|65,5000|3,3 %", "Total do imóvel|2.000,0000|100,0 %"};
        // A zero property area must not divide by zero.
        QTest::newRow("área zero") << QVector<Bioma::Linha>{} << 0.0 << 0.0001
                                   << QStringList{"Bioma|Área (ha)|% do imóvel",
                                                  "Sem bioma no arquivo|0,0001|10.000.000,0 %",
                                                  "Total do imóvel|0,0000|100,0 %"};
    }
    void quadro()
    {
        QFETCH(QVector<Bioma::Linha>, linhas);
        QFETCH(double, area);
        QFETCH(double, semBioma);
        QFETCH(QStringList, esperado);
        Relatorio r;
        r.resultado.linhas = linhas;
        r.resultado.areaImovel = area;
        r.resultado.semBioma = semBioma;
        QStringList obtido;
        for (const QStringList& l : Bioma::linhasQuadro(r)) {
            QCOMPARE(l.size(), 3);
            obtido << l.join('|');
        }
        QCOMPARE(obtido, esperado);
    }

    void layout_data()
    {
        QTest::addColumn<double>("largura");  // of the property, metres
        QTest::addColumn<double>("altura");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<QRectF>("mapa");
        QTest::addColumn<QSizeF>("janela");
        QTest::addColumn<double>("escalaPx");
        QTest::addColumn<QString>("rotulo");
        QTest::addColumn<QVector<int>>("fontes");
        // The window is the property widened on each side by 35 % of its longer side: 2000 m gives
        // 700 m, hence 3400 × 2400. The scale is the smaller of the two ratios, here 1552 / 3400 =
        // 0.4565 against 1116 / 2400 = 0.465, so 500 m measure 228.2 px.
        QTest::newRow("1600x1400") << 2000.0 << 1000.0 << 1600 << 1400 << QRectF(24, 88, 1552, 1116)
                                   << QSizeF(3400, 2400) << 228.2 << "500 m" << QVector<int>{26, 18, 22, 16};
        // Margins and fonts grow with the width, 2400 / 1600 = 1.5: the margin goes from 24 to 36
        // and the title font from 26 to 39. The height is now the tighter axis, 1574 / 2400 =
        // 0.6558, and 500 m measure 327.9 px.
        QTest::newRow("2400x2000") << 2000.0 << 1000.0 << 2400 << 2000 << QRectF(36, 132, 2328, 1574)
                                   << QSizeF(3400, 2400) << 327.9 << "500 m" << QVector<int>{39, 27, 33, 24};
        // 35 % of 100 m would be 35 m, so a minimum margin of 150 m applies: 100 + 2 × 150 = 400
        // and 80 + 2 × 150 = 380. An escalaPx of 0 means that the bar's length is not checked in
        // that row.
        QTest::newRow("margem mínima") << 100.0 << 80.0 << 1600 << 1400 << QRectF(24, 88, 1552, 1116)
                                       << QSizeF(400, 380) << 0.0 << "100 m" << QVector<int>{26, 18, 22, 16};
        QTest::newRow("quilômetros") << 5000.0 << 5000.0 << 1600 << 1400 << QRectF(24, 88, 1552, 1116)
                                     << QSizeF(8500, 8500) << 0.0 << "2,0 km" << QVector<int>{26, 18, 22, 16};
        QTest::newRow("dezenas de km") << 50000.0 << 50000.0 << 1600 << 1400 << QRectF(24, 88, 1552, 1116)
                                       << QSizeF(85000, 85000) << 0.0 << "20 km" << QVector<int>{26, 18, 22, 16};
    }
    void layout()
    {
        QFETCH(double, largura);
        QFETCH(double, altura);
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(QRectF, mapa);
        QFETCH(QSizeF, janela);
        QFETCH(double, escalaPx);
        QFETCH(QString, rotulo);
        QFETCH(QVector<int>, fontes);
        Relatorio r = exemplo();
        r.perimetro = retangulo(E0, N0, largura, altura);
        const Bioma::LayoutFigura l = Bioma::layoutFigura(r, w, h);
        QCOMPARE(l.mapa, mapa);
        QCOMPARE(l.janela.size(), janela);
        QCOMPARE(l.janela.center(), QRectF(E0, N0, largura, altura).center());
        if (escalaPx > 0)
            QVERIFY2(qAbs(l.escalaPx - escalaPx) < 0.05, qPrintable(QString::number(l.escalaPx)));
        QCOMPARE(l.rotuloEscala, rotulo);
        QCOMPARE((QVector<int>{l.fonteTitulo, l.fonteTexto, l.fonteNorte, l.fonteRodape}), fontes);
        // The whole window fits into the map and touches it on one axis.
        QVERIFY(janela.width() * l.k <= mapa.width() + 1e-6 && janela.height() * l.k <= mapa.height() + 1e-6);
    }

    // A Lei row makes the legend one row taller: the map loses 30 px.
    void layoutComLei()
    {
        // 1116 − 30 = 1086. The top edge and the width stay put, since the legend lies below the
        // map.
        QCOMPARE(Bioma::layoutFigura(exemplo(true), 1600, 1400).mapa, QRectF(24, 88, 1552, 1086));
    }

    void pixels()
    {
        const Relatorio r = exemplo();
        const QImage img = Bioma::figura(r, 1600, 1400);
        QCOMPARE(img.size(), QSize(1600, 1400));
        // The layout is computed again from the same report and size to find the pixel of a ground
        // point. Both calls must get equal arguments, or the probes below land elsewhere.
        const Bioma::LayoutFigura l = Bioma::layoutFigura(r, 1600, 1400);
        const QColor fundo(0xF8, 0xF8, 0xF6), perimetro(0xC8, 0x00, 0xA0);
        QCOMPARE(img.pixelColor(0, 0), QColor(Qt::white));
        // Inside the frame, clear of the biomes, the north arrow and the scale bar.
        QCOMPARE(img.pixelColor(l.pixel({E0 + 1000, N0 + 1500}).toPoint()), fundo);
        // The perimeter's outline is drawn last and opaque, over the biomes.
        QCOMPARE(img.pixelColor(l.pixel({E0 + 1000, N0 + 1000}).toPoint()), perimetro);
        QCOMPARE(img.pixelColor(l.pixel({E0, N0 + 500}).toPoint()), perimetro);
        // The enclave is a hole by the odd-even rule: background shows through.
        QCOMPARE(img.pixelColor(l.pixel({E0 + 250, N0 + 450}).toPoint()), fundo);
        // 300 m east of the enclave, still Cerrado. The exact fill colour is left open; what
        // counts is that the ground is painted there, as the hole check above would also pass on
        // an empty map.
        QVERIFY(img.pixelColor(l.pixel({E0 + 600, N0 + 450}).toPoint()) != fundo);
        // The legend's perimeter swatch: a line at mid-height of its box.
        const double y = l.mapa.bottom() + 16 + 5 + 10;
        // With this layout the map ends at 88 + 1116 = 1204, which puts the probe at y = 1204 + 31
        // = 1235.
        QCOMPARE(img.pixelColor(47, int(y)), perimetro);
    }

    void degenerado_data()
    {
        QTest::addColumn<int>("caso");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::newRow("perímetro vazio") << 0 << 1600 << 1400;
        QTest::newRow("fuso 0 e sem data") << 1 << 1600 << 1400;
        QTest::newRow("sem dados") << 2 << 1600 << 1400;
        QTest::newRow("muitas linhas numa imagem pequena") << 3 << 200 << 150;
        // Case 2 again at 0 × 0: the figure must come back with that size and not fail on it.
        QTest::newRow("imagem vazia") << 2 << 0 << 0;
    }
    void degenerado()
    {
        QFETCH(int, caso);
        QFETCH(int, w);
        QFETCH(int, h);
        Relatorio r = caso == 2 ? Relatorio() : exemplo(true);
        if (caso == 0)
            r.perimetro.clear();
        if (caso == 1) {
            r.fuso = 0;
            r.data.clear();
        }
        if (caso == 3)
            for (int i = 0; i < 60; ++i)
                r.resultado.linhas.append(linha(QStringLiteral("Bioma %1").arg(i), 1, 0.5));
        const QImage img = Bioma::figura(r, w, h);
        QCOMPARE(img.size(), QSize(w, h));
        const Bioma::LayoutFigura l = Bioma::layoutFigura(r, w, h);
        if (caso == 0) {
            // Without a perimeter the bounding box is empty at the origin, and the 150 m minimum
            // margin makes it 300 × 300. The biomes lie near 500000 / 7400000, far outside, so the
            // centre shows plain background.
            QCOMPARE(l.janela, QRectF(-150, -150, 300, 300));
            QCOMPARE(img.pixelColor(l.pixel({0, 0}).toPoint()), QColor(0xF8, 0xF8, 0xF6));
        }
        if (caso == 3) {
            // The 60 added rows and the sample's two need a legend taller than the 150 px image,
            // so what remains for the map is negative. The scale then falls to 0 and the bar gets
            // no label, while figura() still has to return its image.
            QVERIFY(l.mapa.height() < 0);
            QCOMPARE(l.k, 0.0);
            QVERIFY(l.rotuloEscala.isEmpty());
        }
    }

    void png_data()
    {
        QTest::addColumn<QString>("nome");
        QTest::addColumn<bool>("ok");
        QTest::newRow("png") << "fig.png" << true;
        QTest::newRow("jpg") << "fig.jpg" << true;
        QTest::newRow("gif") << "r.gif" << false;
        QTest::newRow("pasta") << "pasta.png" << false;
    }
    void png()
    {
        QFETCH(QString, nome);
        QFETCH(bool, ok);
        const QString caminho = dir_.filePath(nome);
        // A folder with the target's name makes the write fail without depending on file
        // permissions.
        if (nome.startsWith("pasta"))
            QVERIFY(QDir(dir_.path()).mkpath(nome));
        QString erro;
        QCOMPARE(Bioma::exportarPng(caminho, exemplo(), &erro), ok);
        if (!ok) {
            QVERIFY2(erro.startsWith(QStringLiteral("não foi possível gravar a imagem")), qPrintable(erro));
            // A write that failed names the file and the cause.
            if (nome.startsWith("pasta"))
                QVERIFY2(erro.contains(QDir::toNativeSeparators(caminho) + QStringLiteral(" — já existe uma pasta")),
                         qPrintable(erro));
            // A refused export must not leave a file behind. The folder row passes because a
            // folder is not a file.
            QVERIFY(!QFileInfo(caminho).isFile());
            return;
        }
        // The exported image has a size of its own, larger than the 1600 × 1400 figure placed in
        // the PDF.
        QCOMPARE(QImage(caminho).size(), QSize(2400, 2000));
    }

    void docx_data()
    {
        QTest::addColumn<int>("caso");
        QTest::newRow("completo com lei") << 0;
        QTest::newRow("sem dados do imóvel") << 1;
        QTest::newRow("município vazio, fuso 0") << 2;
    }
    void docx()
    {
        QFETCH(int, caso);
        Relatorio r = exemplo(caso == 0);
        // Text that XML cannot carry as it stands: markup characters that need escaping, then two
        // control characters and half a surrogate pair, which XML 1.0 does not allow at all.
        r.imovel = QStringLiteral("A & B <x> d'Água\x01\x0b") + QChar(0xD800);
        r.biomas[0].nome = QStringLiteral("Cerrado");
        // Blanks count as empty. With spaces in these fields, no state and no result rows, the
        // property table has nothing to show and must disappear.
        if (caso == 1) {
            r.imovel = r.matricula = r.municipio = QStringLiteral("  ");
            r.estado.clear();
            r.data = QStringLiteral(" ");
            r.resultado.linhas.clear();
        }
        if (caso == 2) {
            r.municipio.clear();
            r.fuso = 0;
        }
        const QString caminho = dir_.filePath(QStringLiteral("rel%1.docx").arg(caso));
        QString erro;
        QVERIFY2(Bioma::exportarDocx(caminho, r, &erro), qPrintable(erro));


        // The script's output is read as one line for each table, cells joined by '|' and rows by
        // ';', then the note after '##' and a closing mark for the law. The note is taken as the
        // last line but one, which holds with or without the property table.
        const TestTools::ToolRun o = TestTools::runTool(
            TestTools::python(), {TestTools::sourcePath("tests/biome/verificar_docx.py"), caminho, QString::number(caso)});
        QVERIFY2(o.ok(), o.err.constData());
        const QStringList linhas = QString::fromUtf8(o.out).split('\n', Qt::SkipEmptyParts);
        const QString nota = linhas.value(linhas.size() - 2);
        QCOMPARE(linhas.last(), caso == 0 ? QStringLiteral("##LEI") : QStringLiteral("##SEMLEI"));
        if (caso == 1) {
            // No property table: only the result table remains.
            QVERIFY2(linhas.size() == 3, qPrintable(linhas.join('\n')));
            QCOMPARE(linhas[0], QStringLiteral("Bioma|Área (ha)|% do imóvel;Total do imóvel|200,0000|100,0 %"));
        } else {
            QCOMPARE(linhas.size(), 4);
            // Control characters and the lone surrogate gone, entities read back as the text, the apostrophe kept.
            QVERIFY2(linhas[0].startsWith(QStringLiteral("Imóvel|A & B <x> d'Água;Matrícula|12.345;")),
                     qPrintable(linhas[0]));
            QCOMPARE(linhas[0].contains(QStringLiteral("Município|Goiânia/GO")), caso == 0);
            QVERIFY(linhas[0].contains(QStringLiteral("Bioma|Cerrado (72,5%) / Mata Atlântica (27,5%)")));
            QVERIFY(linhas[0].endsWith(QStringLiteral("Data|16/12/2026")));
            QCOMPARE(linhas[1], QStringLiteral("Bioma|Área (ha)|% do imóvel;Cerrado|145,0000|72,5 %;Mata "
                                               "Atlântica|55,0000|27,5 %;Total do imóvel|200,0000|100,0 %"));
        }
        // Cases 0 and 1 keep zone 22. In case 2 zone 0 drops the sentence, and the source note
        // must remain.
        QCOMPARE(nota.endsWith(QStringLiteral(" Áreas calculadas em projeção UTM, fuso 22S.")), caso != 2);
        QVERIFY(nota.startsWith(QStringLiteral("##Fonte: IBGE")));
        // The raw XML: entities inside w:t, the apostrophe as it is.
        const QByteArray doc = TestTools::runPython(
            "import sys,zipfile;sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read('word/document.xml'))",
            {caminho}).out;
        if (caso != 1)
            QVERIFY(doc.contains("A &amp; B &lt;x&gt; d'Água</w:t>"));
    }

    // An office program other than Word opens the document and finds the values where they belong.
    void docxOpensInLibreOffice()
    {
        const QString caminho = dir_.filePath(QStringLiteral("libreoffice.docx"));
        QString erro;
        QVERIFY2(Bioma::exportarDocx(caminho, exemplo(true), &erro), qPrintable(erro));
        // A profile of its own keeps this run apart from a LibreOffice already open for the same
        // user, which could otherwise block or take over the conversion.
        QTemporaryDir perfil;
        const QString saida = dir_.filePath(QStringLiteral("libreoffice"));
        const TestTools::ToolRun lo = TestTools::runTool(
            QStringLiteral("soffice"),
            {QStringLiteral("-env:UserInstallation=file://") + perfil.path(), QStringLiteral("--headless"),
             QStringLiteral("--norestore"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
             QStringLiteral("--outdir"), saida, caminho});
        QVERIFY2(lo.ok(), lo.err.constData());
        // The converter names its output after the input, hence libreoffice.pdf inside the output
        // folder.
        const TestTools::ToolRun texto = TestTools::runTool(
            QStringLiteral("pdftotext"), {QStringLiteral("-layout"), saida + QStringLiteral("/libreoffice.pdf"),
                                          QStringLiteral("-")});
        QVERIFY2(texto.ok(), texto.err.constData());
        const QString t = QString::fromUtf8(texto.out).simplified();
        for (const char* valor : {"Bioma do Imóvel", "Fazenda Boa Vista", "12.345", "Goiânia/GO", "Cerrado",
                                  "145,0000", "72,5 %", "Mata Atlântica", "55,0000", "Total do imóvel", "200,0000",
                                  "100,0 %", "fuso 22S."})
            QVERIFY2(t.contains(QString::fromUtf8(valor)), valor);
    }

    void docxFalha()
    {
        const QString pasta = dir_.filePath("pasta.docx");
        QVERIFY(QDir(dir_.path()).mkpath("pasta.docx"));
        QString erro;
        QVERIFY(!Bioma::exportarDocx(pasta, exemplo(), &erro));
        QVERIFY2(erro.startsWith(QStringLiteral("Não foi possível criar o arquivo")), qPrintable(erro));
        QVERIFY(QFileInfo(pasta).isDir());
    }

    void pdf_data()
    {
        QTest::addColumn<int>("caso");
        QTest::newRow("completo com lei") << 0;
        QTest::newRow("sem bloco") << 1;
        QTest::newRow("só o estado, fuso 0") << 2;
    }
    void pdf()
    {
        QFETCH(int, caso);
        Relatorio r = exemplo(caso == 0);
        // Without these four the rows Imóvel, Matrícula and Município go, but Bioma and Data are
        // still expected, since the results and the date remain.
        if (caso == 1)
            r.imovel = r.matricula = r.municipio = r.estado = QString();
        if (caso == 2) {
            // The state alone makes no Município row; the row needs the city.
            r.municipio.clear();
            r.fuso = 0;
        }
        const QString caminho = dir_.filePath(QStringLiteral("rel%1.pdf").arg(caso));
        QString erro;
        QVERIFY2(Bioma::exportarPdf(caminho, r, &erro), qPrintable(erro));

        const TestTools::ToolRun info = TestTools::runTool("pdfinfo", {caminho});
        QVERIFY2(info.ok(), info.err.constData());
        const QString i = QString::fromUtf8(info.out);
        QVERIFY2(i.contains(QRegularExpression("Title:\\s+Bioma do Imóvel\n")), qPrintable(i));
        QVERIFY(i.contains(QRegularExpression("Creator:\\s+Zavrida VERDANTI\n")));
        QVERIFY(i.contains(QStringLiteral("(A4)")));

        const TestTools::ToolRun texto = TestTools::runTool("pdftotext", {"-layout", caminho, "-"});
        QVERIFY(texto.ok());
        const QString t = QString::fromUtf8(texto.out);
        const QString plano = t.simplified();
        QCOMPARE(t.contains(QRegularExpression("Imóvel\\s+Fazenda Boa Vista")), caso != 1);
        QCOMPARE(t.contains(QRegularExpression("Matrícula\\s+12.345")), caso != 1);
        QCOMPARE(t.contains(QRegularExpression("Município\\s+Goiânia/GO")), caso == 0);
        QCOMPARE(t.contains(QStringLiteral("Município")), caso == 0);
        QVERIFY(t.contains(QRegularExpression("Bioma\\s+Cerrado \\(72,5%\\) / Mata Atlântica \\(27,5%\\)")));
        QVERIFY(t.contains(QRegularExpression("Data\\s+16/12/2026")));
        QVERIFY(t.contains(QRegularExpression("Total do imóvel\\s+200,0000\\s+100,0 %")));
        QVERIFY(t.contains(QRegularExpression("Cerrado\\s+145,0000\\s+72,5 %")));
        QCOMPARE(plano.contains(QStringLiteral("(Lei da Mata Atlântica): 100,0000 ha (50,0%) do imóvel.")), caso == 0);
        // The note closes the text.
        const QString fim = caso != 2 ? QStringLiteral("SIRGAS 2000\\. Áreas calculadas em projeção UTM, fuso 22S\\.")
                                      : QStringLiteral("SIRGAS 2000\\.");
        // simplified() strips the ends, so $ anchors the pattern at the last visible character and
        // nothing may follow the note.
        QVERIFY2(plano.contains(QRegularExpression(fim + "$")), qPrintable(plano.right(200)));

        const TestTools::ToolRun imagens = TestTools::runTool("pdfimages", {"-list", caminho});
        QVERIFY(imagens.ok());
        const QStringList linhas = QString::fromUtf8(imagens.out).split('\n', Qt::SkipEmptyParts);
        // A separate transparency mask would be listed as a further row, so this also holds the
        // figure to one opaque image.
        QCOMPARE(linhas.size(), 3);  // two header lines, one image
        const QStringList campos = linhas[2].simplified().split(' ');
        // Fields 3 and 4 of the listing are width and height, after page, number and type.
        QCOMPARE(campos.value(3) + "x" + campos.value(4), QStringLiteral("1600x1400"));

        const TestTools::ToolRun qpdf = TestTools::runTool("qpdf", {"--check", caminho});
        QVERIFY2(qpdf.ok(), qpdf.out.constData());
    }

    // The page as a reader sees it (poppler at 200 dpi): the map, whose fills reach its
    // frame on both sides, and the figure's long grey lines (frame edge, footer rule) lie
    // whole inside the 16 mm side margins, centred on the page as the figure is.
    void pdfDentroDaPagina()
    {
        const QString caminho = dir_.filePath(QStringLiteral("pagina.pdf"));
        QString erro;
        QVERIFY2(Bioma::exportarPdf(caminho, exemplo(true), &erro), qPrintable(erro));
        const TestTools::ToolRun png =
            TestTools::runTool("pdftoppm", {"-r", "200", "-f", "1", "-l", "1", "-png", "-singlefile", caminho,
                                            dir_.filePath(QStringLiteral("pagina"))});
        QVERIFY2(png.ok(), png.err.constData());
        const QImage pagina = QImage(dir_.filePath(QStringLiteral("pagina.png"))).convertToFormat(QImage::Format_RGB32);
        QVERIFY(!pagina.isNull());
        // A4 is 210 mm wide, so at 200 dpi this is about 1654 / 210 = 7.9 px for a millimetre.
        const double mm = pagina.width() / 210.0;
        // A spread above 40 between the strongest and the weakest channel counts as colour. The
        // map's background, F8 F8 F6, has a spread of 2 and is left out.
        const auto colorido = [](QRgb c) {
            return std::max({qRed(c), qGreen(c), qBlue(c)}) - std::min({qRed(c), qGreen(c), qBlue(c)}) > 40;
        };
        // The two limits on red leave out dark text, white paper and the map's F8 background, so
        // that mid greys remain.
        const auto cinza = [](QRgb c) {
            return std::max({qRed(c), qGreen(c), qBlue(c)}) - std::min({qRed(c), qGreen(c), qBlue(c)}) < 12 &&
                   qRed(c) > 90 && qRed(c) < 242;
        };
        // An end of -1 stands for nothing found. The first row with any colour beats the initial
        // width of -1, even with a single coloured pixel.
        int mapa0 = 0, mapa1 = -1, linha0 = 0, linha1 = -1;
        for (int y = 0; y < pagina.height(); ++y) {
            const QRgb* px = reinterpret_cast<const QRgb*>(pagina.constScanLine(y));
            int a = -1, b = -1;
            for (int x = 0; x < pagina.width(); ++x)
                if (colorido(px[x])) {
                    a = a < 0 ? x : a;
                    b = x;
                }
            // The span runs from the first to the last coloured pixel, gaps included, and the
            // widest row of the page wins.
            if (a >= 0 && b - a > mapa1 - mapa0) {
                mapa0 = a;
                mapa1 = b;
            }
            // The topmost long grey line is kept; the rows after it serve the coloured span alone.
            if (linha1 >= 0)
                continue;
            // x goes one past the last pixel so that a run touching the page's right edge is
            // closed too. inicio is the pixel after the last one that was not grey: with grey from
            // 200 to 1499 the run closes at x = 1500 with 1300 px, above 100 mm = 788 px, and is
            // kept as 200 to 1499.
            for (int x = 0, inicio = 0; x <= pagina.width(); ++x) {
                if (x < pagina.width() && cinza(px[x]))
                    continue;
                if (x - inicio > 100 * mm) {
                    linha0 = inicio;
                    linha1 = x - 1;
                }
                inicio = x + 1;
            }
        }
        const QString medidas = QStringLiteral("mapa %1–%2 mm, linha %3–%4 mm")
                                    .arg(mapa0 / mm, 0, 'f', 1)
                                    .arg(mapa1 / mm, 0, 'f', 1)
                                    .arg(linha0 / mm, 0, 'f', 1)
                                    .arg(linha1 / mm, 0, 'f', 1);
        QVERIFY2(mapa1 - mapa0 > 100 * mm && linha1 >= 0, qPrintable(medidas));
        for (const auto& [x0, x1] : {std::pair{mapa0, mapa1}, std::pair{linha0, linha1}}) {
            QVERIFY2(x0 >= 16 * mm && x1 <= 194 * mm, qPrintable(medidas));
            // The middle of the span is held to the middle of the page, 105 mm, with 1.5 mm of
            // play.
            QVERIFY2(std::abs((x0 + x1) / 2.0 - pagina.width() / 2.0) < 1.5 * mm, qPrintable(medidas));
        }
    }

    // A folder at the path, or a previous report: a failed write leaves it as it was.
    void pdfFalha()
    {
        const QString pasta = dir_.filePath("pasta.pdf");
        QVERIFY(QDir(dir_.path()).mkpath("pasta.pdf"));
        QString erro;
        QVERIFY(!Bioma::exportarPdf(pasta, exemplo(), &erro));
        QVERIFY2(erro.startsWith("não foi possível gravar o PDF: ") && erro.contains(QDir::toNativeSeparators(pasta)) &&
                     erro.contains(QStringLiteral("já existe uma pasta com esse nome")),
                 qPrintable(erro));
        QVERIFY(QFileInfo(pasta).isDir());
        // Hidden files are listed as well, so a temporary file left beside the target under a name
        // containing the target's would be seen. QDir::Files leaves out the folder itself.
        QVERIFY(QDir(dir_.path()).entryList({"*pasta.pdf*"}, QDir::Files | QDir::Hidden).isEmpty());
    }
};

// QTEST_MAIN sets up the Qt application that text drawing needs. The .moc include has to follow
// because the Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(TestBiomaRelatorio)
#include "tst_biomarelatorio.moc"

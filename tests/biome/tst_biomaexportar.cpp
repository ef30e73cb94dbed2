// The export menu of the biome window through the stand-in host: the save
// question, the suffix rule, the outcome messages and the offer to open the
// file, and a target that cannot be written reported as a failure.
#include "JanelaBioma.h"
#include "TestTools.h"

#include <QAction>
#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace JanelaBioma;

namespace {

// The position of a name here is the `tipo` number in the test tables: 0 is PDF, 1 is Word, 2 is
// the image. Reordering the list would send rows to the wrong action.
const char* const kAcoes[] = {"biomaExportarPdf", "biomaExportarWord", "biomaExportarImagem"};

}  // namespace

class TestBiomaExportar : public QObject {
    Q_OBJECT

    QTemporaryDir mapas_;
    // Lives for the whole suite, so reports of earlier tests stay in it. Tests that need a clean
    // target use their own file name, remove the old file or, as discoCheio does, make their own
    // folder.
    QTemporaryDir saida_;
    // Declared before host_, so destruction in reverse order also takes the host away first, the
    // order cleanup() follows explicitly.
    std::unique_ptr<Standin::SettingsFolder> settings_;
    std::unique_ptr<Standin::Host> host_;

    // The window on a 100 m square, 72.5 % Cerrado, with a computed result.
    BiomaDialog* abrirJanela()
    {
        // The square starts 72.5 m west of E0, where the two halves of the map meet. So 72.5 of
        // its 100 m lie on the Cerrado side: 72.5 × 100 = 7250 m², the 72,5 % the window shows.
        host_->openDrawing(desenho(E0 - 72.5, N0, 100));
        // The map is set before the window opens, so the window already has a result when the
        // export button is checked below. The empty second argument leaves the other archive out.
        guardarArquivos(mapas_.filePath("dois_2019.zip"), {});
        BiomaDialog* d = abrir(*host_);
        // A disabled export button means there is no result to export. Returning null makes the
        // caller's QVERIFY(d) fail there, rather than later on a prompt that was never asked.
        if (d && !d->findChild<QToolButton*>("biomaExportar")->isEnabled())
            return nullptr;
        return d;
    }

    // Finds the action by its object name and fires it without opening the menu. The export runs
    // to its end inside trigger(), so callers can look at the files and prompts on the next line.
    void exportar(BiomaDialog* d, int tipo) { d->findChild<QAction*>(kAcoes[tipo])->trigger(); }

    // Keeps the order in which the boxes came up and leaves out the other kinds of prompt, such as
    // "getSaveFileName" and "askYesNo", so a failure test can count the messages alone.
    QStringList mensagens() const
    {
        QStringList out;
        for (const Standin::Prompt& p : host_->prompts())
            if (p.kind == "messageBox")
                out << p.text;
        return out;
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("Zavrida");
        QCoreApplication::setApplicationName("Zavrida");
        QVERIFY(mapas_.isValid() && saida_.isValid());
        // One archive with two features, one per half of the box around the property. It is
        // written once and read by the tests that open the "dois_2019.zip" map.
        const QJsonArray lista{QJsonObject{{"arquivo", "dois_2019.zip"},
                                           {"feicoes", QJsonArray{feicao("Cerrado", meiaCaixa(true)),
                                                                  feicao("Mata Atlântica", meiaCaixa(false))}}}};
        // An empty string means success; otherwise the text is the reason and becomes the test's
        // failure message.
        const QString erro = escreverMapas(mapas_.path(), lista);
        QVERIFY2(erro.isEmpty(), qPrintable(erro));
    }

    // Qt Test calls this before each data row as well, so prompts, status messages and settings
    // never carry over from one row to the next.
    void init()
    {
        settings_ = std::make_unique<Standin::SettingsFolder>();
        host_ = std::make_unique<Standin::Host>();
    }

    void cleanup()
    {
        // An answer still in the queue means a question the test expected was never asked. This
        // catches it even when the test body made no check of its own.
        QVERIFY2(host_->unusedAnswers().isEmpty(), qPrintable(host_->unusedAnswers().join("; ")));
        host_.reset();
        settings_.reset();
    }

    // `resposta` is what the user types in the save question and `arquivo` is the file that must
    // then exist. For example "a/relatorio" becomes "a/relatorio.pdf", while "a/relatorio.docx"
    // stays as typed.
    void sucesso_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<QString>("resposta");
        QTest::addColumn<QString>("arquivo");
        QTest::addColumn<QString>("sugerido");
        QTest::addColumn<QString>("filtro");
        QTest::addColumn<bool>("abrir");
        QTest::newRow("pdf") << 0 << "a/relatorio" << "a/relatorio.pdf" << "Bioma do Imovel.pdf" << "PDF (*.pdf)"
                             << true;
        QTest::newRow("word") << 1 << "a/relatorio.docx" << "a/relatorio.docx" << "Bioma do Imovel.docx"
                              << "Word (*.docx)" << false;
        // No suffix gives ".png" whatever filter the user had picked.
        QTest::newRow("imagem sem sufixo") << 2 << "a/figura" << "a/figura.png" << "Bioma do Imovel.png"
                                           << "Imagem PNG (*.png);;Imagem JPG (*.jpg)" << true;
        // A .jpg typed by the user is kept, although the suggested name ends in .png and the PNG
        // filter comes first.
        QTest::newRow("imagem jpg") << 2 << "a/figura.jpg" << "a/figura.jpg" << "Bioma do Imovel.png"
                                    << "Imagem PNG (*.png);;Imagem JPG (*.jpg)" << false;
    }
    void sucesso()
    {
        QFETCH(int, tipo);
        QFETCH(QString, resposta);
        QFETCH(QString, arquivo);
        QFETCH(QString, sugerido);
        QFETCH(QString, filtro);
        QFETCH(bool, abrir);
        // The rows share this folder; mkpath also returns true when it already exists, so each row
        // can ask for it.
        QVERIFY(QDir(saida_.path()).mkpath("a"));
        QPointer<BiomaDialog> d = abrirJanela();
        QVERIFY(d);
        const QString caminho = saida_.filePath(arquivo);
        // With a leftover file at the path, the existence check below could pass without an
        // export. The result is ignored because normally there is nothing to remove.
        QFile::remove(caminho);
        host_->answerSaveFile(saida_.filePath(resposta));
        // The value decides the row's last check: with true the file must be opened, with false it
        // must not be, and the question is asked in both cases.
        host_->answerYesNo(abrir);
        exportar(d, tipo);

        QVERIFY(QFileInfo(caminho).isFile() && QFileInfo(caminho).size() > 0);
        const QVector<Standin::Prompt>& p = host_->prompts();
        // The count is compared first: a failed QCOMPARE leaves the function, so the indexing
        // below does not run on a shorter list.
        QCOMPARE(p.size(), 2);
        QCOMPARE(p[0].kind, QStringLiteral("getSaveFileName"));
        // The save question must belong to the biome window itself. The cast gives both sides the
        // same type, which QCOMPARE needs.
        QCOMPARE(p[0].parent.data(), static_cast<QWidget*>(d.data()));
        QCOMPARE(p[0].title, QStringLiteral("Exportar Bioma do Imóvel"));
        QCOMPARE(p[0].suggestion, sugerido);
        QCOMPARE(p[0].text, filtro);
        const QString nativo = QDir::toNativeSeparators(caminho);
        QCOMPARE(host_->statusMessages().last(), "Bioma do Imóvel — exportado (com a fonte): " + nativo);
        QCOMPARE(p[1].kind, QStringLiteral("askYesNo"));
        QCOMPARE(p[1].title, QStringLiteral("Bioma do Imóvel"));
        QCOMPARE(p[1].text, "Exportado:\n" + nativo + "\n\nAbrir agora?");
        // The file is opened by its full path with the suffix added and with Qt's own separators;
        // only the texts shown to the user use the native ones.
        QCOMPARE(host_->openedFiles(), abrir ? QStringList{caminho} : QStringList{});
    }

    void cancelar()
    {
        QPointer<BiomaDialog> d = abrirJanela();
        QVERIFY(d);
        // Counted after the window is open, so messages from opening it do not count as messages
        // from the export.
        const int status = host_->statusMessages().size();
        // An empty path is how the save question reports that the user dismissed it. One prompt
        // and no new status message then prove that the export stopped there.
        host_->answerSaveFile(QString());
        exportar(d, 0);
        QCOMPARE(host_->prompts().size(), 1);
        QCOMPARE(host_->statusMessages().size(), status);
    }

    void falha_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<QString>("nome");
        QTest::addColumn<QString>("mensagem");
        // A suffix the user typed is not replaced, even one outside the filter: "r.gif" does not
        // become "r.gif.png", and writing the image then fails.
        QTest::newRow("gif") << 2 << "r.gif" << "Não foi possível exportar: não foi possível gravar a imagem";
        QTest::newRow("pasta pdf") << 0 << "pasta.pdf" << "Não foi possível exportar: não foi possível gravar o PDF";
        QTest::newRow("pasta word") << 1 << "pasta.docx" << "Não foi possível exportar: Não foi possível criar o arquivo";
        QTest::newRow("pasta imagem") << 2 << "pasta.png" << "Não foi possível exportar: não foi possível gravar a imagem";
    }
    void falha()
    {
        QFETCH(int, tipo);
        QFETCH(QString, nome);
        QFETCH(QString, mensagem);
        const QString caminho = saida_.filePath(nome);
        // For these rows a folder already stands under the chosen name, so the file cannot be
        // created there, whatever rights the user running the tests has.
        if (nome.startsWith("pasta"))
            QVERIFY(QDir(saida_.path()).mkpath(nome));
        QPointer<BiomaDialog> d = abrirJanela();
        QVERIFY(d);
        const int status = host_->statusMessages().size();
        host_->answerSaveFile(caminho);
        exportar(d, tipo);
        const QStringList m = mensagens();
        QCOMPARE(m.size(), 1);
        // Only the start is compared, so the rest of the reason may vary; the whole text is
        // printed when the start differs.
        QVERIFY2(m[0].startsWith(mensagem), qPrintable(m[0]));
        QCOMPARE(host_->statusMessages().size(), status);
        QVERIFY(host_->openedFiles().isEmpty());
        // isFile() is false both for a missing path and for a folder, so one check serves the
        // "gif" row and the "pasta" rows.
        QVERIFY(!QFileInfo(caminho).isFile());
    }

    // The shipped sample property, as bioma-relatorio.script exports it: its identification
    // block gives the report its name and property rows.
    void amostra()
    {
        auto desenho = std::make_unique<Standin::Desenho>();
        QString erro;
        QVERIFY2(desenho->load(TestTools::sourcePath("standin/samples/fazenda-santa-helena.json"), &erro),
                 qPrintable(erro));
        // The drawing is handed over to the host, so the local pointer is empty from here on.
        host_->openDrawing(std::move(desenho));
        guardarArquivos(TestTools::sourcePath("standin/samples/biomas-amostra.zip"),
                        TestTools::sourcePath("standin/samples/lei-11428-amostra.zip"));
        QPointer<BiomaDialog> d = abrir(*host_);
        QVERIFY(d);
        const QString caminho = saida_.filePath("amostra.pdf");
        host_->answerSaveFile(caminho);
        host_->answerYesNo(false);
        exportar(d, 0);
        // "-layout" keeps a label and its value side by side as on the page, and "-" sends the
        // text to standard output. The patterns use \s+ because the gap between the columns varies
        // in width.
        const TestTools::ToolRun texto = TestTools::runTool("pdftotext", {"-layout", caminho, "-"});
        QVERIFY2(texto.ok(), texto.err.constData());
        const QString t = QString::fromUtf8(texto.out);
        for (const char* linha : {"Imóvel\\s+Fazenda Santa Helena", "Matrícula\\s+12.345 — CRI de Jacareí",
                                  "Município\\s+Santa Branca/SP"})
            QVERIFY2(t.contains(QRegularExpression(QString::fromUtf8(linha))), linha);
    }

    // A map with a damaged part: every kind of report says the map was damaged and what was
    // left out, and its "Bioma" row carries the block's word of it.
    void mapaDanificado_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::newRow("pdf") << 0;
        QTest::newRow("word") << 1;
        QTest::newRow("imagem") << 2;
    }
    void mapaDanificado()
    {
        QFETCH(int, tipo);
        ShpFixture::Mapa m = doisBiomasShp();
        // One NaN coordinate in the second part of the first record. The property does not depend
        // on that part: the table below still gives 72,5 % and 27,5 %, so only the warning tells
        // the damage.
        m.registros[0].partes[1][1].setX(qQNaN());
        QVERIFY(m.gravar(saida_.filePath("danificado_2019")));
        host_->openDrawing(desenho(E0 - 72.5, N0, 100));
        guardarArquivos(saida_.filePath("danificado_2019.shp"), {});
        QPointer<BiomaDialog> d = abrir(*host_);
        QVERIFY(d);
        QCOMPARE(linhasDaTabela(d), (QStringList{"Cerrado | 0,7250 | 72,5 %", "Mata Atlântica | 0,2750 | 27,5 %"}));
        // `tipo` picks the name as it picks the action, so the three suffixes must stay in the
        // order of kAcoes.
        const QString caminho = saida_.filePath(QStringList{"danificado.pdf", "danificado.docx", "danificado.png"}[tipo]);
        host_->answerSaveFile(caminho);
        host_->answerYesNo(false);
        exportar(d, tipo);
        QVERIFY(QFileInfo(caminho).isFile());

        const QString aviso = QStringLiteral("Atenção: o arquivo do IBGE está danificado: 1 parte(s) com coordenadas "
                                             "inválidas ignorada(s). O que foi ignorado entra como sem bioma no arquivo.");
        const QString bloco = QStringLiteral("Cerrado (72,5%) / Mata Atlântica (27,5%) — arquivo do IBGE danificado, "
                                             "partes ignoradas");
        if (tipo == 0) {
            QVERIFY(TestTools::runTool("qpdf", {"--check", caminho}).ok());
            const TestTools::ToolRun texto = TestTools::runTool("pdftotext", {caminho, "-"});
            QVERIFY2(texto.ok(), texto.err.constData());
            // The PDF breaks the long warning over several lines; simplified() turns each break
            // into one space, so the sentence can be found whole.
            const QString t = QString::fromUtf8(texto.out).simplified();
            QVERIFY2(t.contains(aviso), qPrintable(t));
            QVERIFY2(t.contains(bloco), qPrintable(t));
        } else if (tipo == 1) {
            // Prints the body paragraphs first and then the table cells, one per line. The checks
            // below compare whole lines, so the warning must be a paragraph of its own and the
            // block's text must fill its paragraph or cell.
            const TestTools::ToolRun r = TestTools::runPython(
                "import docx, sys\nd = docx.Document(sys.argv[1])\n"
                "print('\\n'.join(p.text for p in d.paragraphs))\n"
                "print('\\n'.join(c.text for t in d.tables for row in t.rows for c in row.cells))\n",
                {caminho});
            QVERIFY2(r.ok(), r.err.constData());
            const QStringList linhas = QString::fromUtf8(r.out).split('\n');
            QVERIFY2(linhas.contains(aviso), r.out.constData());
            QVERIFY2(linhas.contains(bloco), r.out.constData());
        } else {
            // The legend gains a line in the warning's colour, below the rows of the result.
            const QImage img(caminho);
            QCOMPARE(img.size(), QSize(2400, 2000));
            int aviso = 0;
            // Only the rows from 1000 down are searched, since the line being looked for is in the
            // legend, under the result.
            for (int y = 1000; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    const QColor c = img.pixelColor(x, y);
                    // The comparison covers the sum of the three channel distances and adds 0 or
                    // 1. A pixel (160, 50, 10) is 6 + 8 + 10 = 24 away from (154, 42, 0) and
                    // counts; (170, 60, 10) is 44 away and does not. The margin takes in part of
                    // the smoothed edges of the letters.
                    aviso += qAbs(c.red() - 0x9A) + qAbs(c.green() - 0x2A) + qAbs(c.blue()) < 40;
                }
            QVERIFY2(aviso > 200, qPrintable(QString::number(aviso)));
        }
    }

    // The drawing's texts as the reports show them: control characters are no glyphs in the PDF,
    // a line break in the registration folds into the subtitle's one line, and a very long
    // municipality gives way to the property's area instead of pushing it out of the figure.
    void textosNumaLinha_data()
    {
        QTest::addColumn<bool>("pdf");
        QTest::newRow("pdf") << true;
        QTest::newRow("imagem") << false;
    }
    void textosNumaLinha()
    {
        QFETCH(bool, pdf);
        // 29 characters repeated 11 times give 319, and trimming the last space leaves 318.
        const QString municipio = QString(QStringLiteral("Santa Branca do Alto Paraíba ")).repeated(11).trimmed();
        QVERIFY(municipio.size() >= 300);
        // Builds a drawing, opens it in a host of its own and exports it. It returns a bool
        // because QVERIFY expands to a plain return, which does not fit a lambda with a result.
        const auto exportarCom = [&](double lado, const QString& matricula, const QString& arquivo) {
            Standin::DrawingBuilder b;
            // The offset grows with the side, so the share of Cerrado stays 72.5 %: 72.5 of 100 m,
            // or 145 of 200 m. Two exports with different sides then differ by their areas and not
            // by their percentages.
            b.zone(kFuso).layer("Perimetro", Qt::red).rect("Perimetro", E0 - 0.725 * lado, N0, lado, lado);
            // A hex escape in C++ takes every hex digit that follows, so the space after \x01 also
            // ends the escape; "\x01Boa" would swallow the B.
            b.identificationBlock({{"imovel", QStringLiteral("Fazenda\x01 Boa\x07 Vista\x1b")},
                                   {"matricula", matricula},
                                   {"municipioComarca", municipio},
                                   {"estado", "SP"}});
            host_ = std::make_unique<Standin::Host>();
            host_->openDrawing(b.build());
            guardarArquivos(mapas_.filePath("dois_2019.zip"), {});
            QPointer<BiomaDialog> d = abrir(*host_);
            if (!d)
                return false;
            host_->answerSaveFile(saida_.filePath(arquivo));
            host_->answerYesNo(false);
            exportar(d, arquivo.endsWith(".pdf") ? 0 : 2);
            return QFileInfo(saida_.filePath(arquivo)).isFile();
        };
        if (pdf) {
            QVERIFY(exportarCom(100, "12.345\nCRI de Jacareí", "linhas.pdf"));
            const TestTools::ToolRun texto = TestTools::runTool("pdftotext", {saida_.filePath("linhas.pdf"), "-"});
            QVERIFY2(texto.ok(), texto.err.constData());
            const QString t = QString::fromUtf8(texto.out);
            QVERIFY2(t.contains("Fazenda Boa Vista"), qPrintable(t));
            // pdftotext itself writes line feeds and a form feed at the end of a page, so these
            // two are let through. Another control character can only come from the report's own
            // text, and the message gives it as, for example, U+0007.
            for (const QChar c : t)
                QVERIFY2(c.category() != QChar::Other_Control || c == '\n' || c == '\f',
                         qPrintable(QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0'))));
            return;
        }

        QVERIFY(exportarCom(100, "12.345\nCRI de Jacareí", "quebra.png"));
        QVERIFY(exportarCom(100, "12.345 CRI de Jacareí", "espaco.png"));
        // Only the side changes from "espaco.png": 200 × 200 m is 4 ha where 100 × 100 m is 1 ha.
        QVERIFY(exportarCom(200, "12.345 CRI de Jacareí", "maior.png"));
        const QImage quebra(saida_.filePath("quebra.png")), espaco(saida_.filePath("espaco.png")),
            maior(saida_.filePath("maior.png"));
        QVERIFY(!quebra.isNull() && !espaco.isNull() && !maior.isNull());
        // The two images come from registrations that differ only in a line break against a space,
        // so an exact match shows that the break is drawn as a space.
        QVERIFY(quebra == espaco);
        // The subtitle band (s = 1.5): the area of 1 ha and the one of 4 ha both show at its end.
        const QRect subtitulo(36, 75, 2400 - 72, 42);
        // If the long municipality had pushed the area out or covered it, the two bands would be
        // equal.
        QVERIFY(espaco.copy(subtitulo) != maior.copy(subtitulo));
        // The last 36 columns beside the title and subtitle must be pure white, so no text runs
        // into the right margin.
        for (int y = 0; y < 130; ++y)
            for (int x = 2400 - 36; x < 2400; ++x)
                QCOMPARE(espaco.pixelColor(x, y), QColor(Qt::white));
    }

    // A disk that takes no more than a few KiB, with the report exported before on it: each
    // kind says it failed, naming the file and the cause; nothing is offered to open, and the
    // earlier report stays byte for byte.
    void discoCheio_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<QString>("nome");
        QTest::addColumn<QString>("mensagem");
        QTest::newRow("pdf") << 0 << "bioma.pdf" << "Não foi possível exportar: não foi possível gravar o PDF: ";
        QTest::newRow("word") << 1 << "bioma.docx" << "Não foi possível exportar: ";
        QTest::newRow("imagem") << 2 << "bioma.png" << "Não foi possível exportar: não foi possível gravar a imagem: ";
    }
    void discoCheio()
    {
        QFETCH(int, tipo);
        QFETCH(QString, nome);
        QFETCH(QString, mensagem);
        // A folder for this row alone, so the listing at the end can demand exactly one file and
        // would show a temporary left behind.
        QTemporaryDir pasta;
        QVERIFY(pasta.isValid());
        const QString caminho = pasta.filePath(nome);
        const QByteArray anterior = "o relatório exportado antes, que tem de sobreviver";
        {
            // The inner block closes the file, so its bytes are on disk before the export starts.
            QFile f(caminho);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(anterior) == anterior.size());
        }
        QPointer<BiomaDialog> d = abrirJanela();
        QVERIFY(d);
        const int status = host_->statusMessages().size();
        host_->answerSaveFile(caminho);
        {
            // The limit holds only inside this block, around the export. It has to be gone before
            // the results are read and the next row runs.
            TestTools::FileSizeLimit cheio(4096);
            QVERIFY(cheio.active());
            exportar(d, tipo);
        }
        const QStringList m = mensagens();
        QCOMPARE(m.size(), 1);
        QVERIFY2(m[0].startsWith(mensagem) && m[0].contains(QDir::toNativeSeparators(caminho)), qPrintable(m[0]));
        QCOMPARE(host_->prompts().size(), 2);  // the save question and the message, no offer to open
        QCOMPARE(host_->statusMessages().size(), status);
        QFile f(caminho);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), anterior);
        // Hidden files are listed too, so a temporary with a leading dot would also fail the test.
        QCOMPARE(QDir(pasta.path()).entryList(QDir::Files | QDir::Hidden), QStringList{nome});
    }
};

// Gives the program a main() with the application object that widgets need. The .moc include after
// it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestBiomaExportar)
#include "tst_biomaexportar.moc"

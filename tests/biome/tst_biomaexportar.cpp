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

const char* const kAcoes[] = {"biomaExportarPdf", "biomaExportarWord", "biomaExportarImagem"};

}  // namespace

class TestBiomaExportar : public QObject {
    Q_OBJECT

    QTemporaryDir mapas_;
    QTemporaryDir saida_;
    std::unique_ptr<Standin::SettingsFolder> settings_;
    std::unique_ptr<Standin::Host> host_;

    // The window on a 100 m square, 72.5 % Cerrado, with a computed result.
    BiomaDialog* abrirJanela()
    {
        host_->openDrawing(desenho(E0 - 72.5, N0, 100));
        guardarArquivos(mapas_.filePath("dois_2019.zip"), {});
        BiomaDialog* d = abrir(*host_);
        if (d && !d->findChild<QToolButton*>("biomaExportar")->isEnabled())
            return nullptr;
        return d;
    }

    void exportar(BiomaDialog* d, int tipo) { d->findChild<QAction*>(kAcoes[tipo])->trigger(); }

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
        const QJsonArray lista{QJsonObject{{"arquivo", "dois_2019.zip"},
                                           {"feicoes", QJsonArray{feicao("Cerrado", meiaCaixa(true)),
                                                                  feicao("Mata Atlântica", meiaCaixa(false))}}}};
        const QString erro = escreverMapas(mapas_.path(), lista);
        QVERIFY2(erro.isEmpty(), qPrintable(erro));
    }

    void init()
    {
        settings_ = std::make_unique<Standin::SettingsFolder>();
        host_ = std::make_unique<Standin::Host>();
    }

    void cleanup()
    {
        QVERIFY2(host_->unusedAnswers().isEmpty(), qPrintable(host_->unusedAnswers().join("; ")));
        host_.reset();
        settings_.reset();
    }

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
        QVERIFY(QDir(saida_.path()).mkpath("a"));
        QPointer<BiomaDialog> d = abrirJanela();
        QVERIFY(d);
        const QString caminho = saida_.filePath(arquivo);
        QFile::remove(caminho);
        host_->answerSaveFile(saida_.filePath(resposta));
        host_->answerYesNo(abrir);
        exportar(d, tipo);

        QVERIFY(QFileInfo(caminho).isFile() && QFileInfo(caminho).size() > 0);
        const QVector<Standin::Prompt>& p = host_->prompts();
        QCOMPARE(p.size(), 2);
        QCOMPARE(p[0].kind, QStringLiteral("getSaveFileName"));
        QCOMPARE(p[0].parent.data(), static_cast<QWidget*>(d.data()));
        QCOMPARE(p[0].title, QStringLiteral("Exportar Bioma do Imóvel"));
        QCOMPARE(p[0].suggestion, sugerido);
        QCOMPARE(p[0].text, filtro);
        const QString nativo = QDir::toNativeSeparators(caminho);
        QCOMPARE(host_->statusMessages().last(), "Bioma do Imóvel — exportado (com a fonte): " + nativo);
        QCOMPARE(p[1].kind, QStringLiteral("askYesNo"));
        QCOMPARE(p[1].title, QStringLiteral("Bioma do Imóvel"));
        QCOMPARE(p[1].text, "Exportado:\n" + nativo + "\n\nAbrir agora?");
        QCOMPARE(host_->openedFiles(), abrir ? QStringList{caminho} : QStringList{});
    }

    void cancelar()
    {
        QPointer<BiomaDialog> d = abrirJanela();
        QVERIFY(d);
        const int status = host_->statusMessages().size();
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
        if (nome.startsWith("pasta"))
            QVERIFY(QDir(saida_.path()).mkpath(nome));
        QPointer<BiomaDialog> d = abrirJanela();
        QVERIFY(d);
        const int status = host_->statusMessages().size();
        host_->answerSaveFile(caminho);
        exportar(d, tipo);
        const QStringList m = mensagens();
        QCOMPARE(m.size(), 1);
        QVERIFY2(m[0].startsWith(mensagem), qPrintable(m[0]));
        QCOMPARE(host_->statusMessages().size(), status);
        QVERIFY(host_->openedFiles().isEmpty());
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
        host_->openDrawing(std::move(desenho));
        guardarArquivos(TestTools::sourcePath("standin/samples/biomas-amostra.zip"),
                        TestTools::sourcePath("standin/samples/lei-11428-amostra.zip"));
        QPointer<BiomaDialog> d = abrir(*host_);
        QVERIFY(d);
        const QString caminho = saida_.filePath("amostra.pdf");
        host_->answerSaveFile(caminho);
        host_->answerYesNo(false);
        exportar(d, 0);
        const TestTools::ToolRun texto = TestTools::runTool("pdftotext", {"-layout", caminho, "-"});
        QVERIFY2(texto.ok(), texto.err.constData());
        const QString t = QString::fromUtf8(texto.out);
        for (const char* linha : {"Imóvel\\s+Fazenda Santa Helena", "Matrícula\\s+12.345 — CRI de Jacareí",
                                  "Município\\s+Santa Branca/SP"})
            QVERIFY2(t.contains(QRegularExpression(QString::fromUtf8(linha))), linha);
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
        QTemporaryDir pasta;
        QVERIFY(pasta.isValid());
        const QString caminho = pasta.filePath(nome);
        const QByteArray anterior = "o relatório exportado antes, que tem de sobreviver";
        {
            QFile f(caminho);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(anterior) == anterior.size());
        }
        QPointer<BiomaDialog> d = abrirJanela();
        QVERIFY(d);
        const int status = host_->statusMessages().size();
        host_->answerSaveFile(caminho);
        {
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
        QCOMPARE(QDir(pasta.path()).entryList(QDir::Files | QDir::Hidden), QStringList{nome});
    }
};

QTEST_MAIN(TestBiomaExportar)
#include "tst_biomaexportar.moc"

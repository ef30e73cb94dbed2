// The IBGE folder listing: which archive and which year folders a page offers, and
// the local name an archive link may take.
#include "biome/BiomaIbge.h"

#include <QUrl>
#include <QtTest>

namespace {

// Every link goes in twice, as the href and as the visible text, because arg() replaces both %1
// markers. There is a single arg() call, so percent codes inside a link, such as %20, reach the
// page intact; a second chained arg() would take them for markers. Links are not HTML-escaped.
QString pagina(const QStringList& links)
{
    QString t = QStringLiteral("<html><body><table>\n");
    for (const QString& l : links)
        t += QStringLiteral("<tr><td><a href=\"%1\">%1</a></td><td>2024-01-01 10:00</td></tr>\n").arg(l);
    return t + QStringLiteral("</table></body></html>\n");
}

}  // namespace

// Qt Test pairs each slot with its _data slot by name and runs it once per row, so renaming one
// without the other leaves the test without its rows. Both tests work on strings alone, with no
// network or disk.
class TestBiomaIbgeListagem : public QObject {
    Q_OBJECT
private slots:
    void listagem_data()
    {
        // Values in a row must follow this column order and these types. In ano, 0 means the
        // chosen archive has no year in its name and -1 goes with an empty arquivo.
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QString>("arquivo");
        QTest::addColumn<int>("ano");
        QTest::addColumn<QStringList>("pastas");

        // The municipality file is the only one with a year, 2019, and still loses, hence the
        // expected 0.
        QTest::newRow("250mil antes de 5000mil e municípios")
            << pagina({"Biomas_250mil.zip", "Biomas_5000mil.zip", "lm_bioma_municipios_2019.zip"})
            << "Biomas_250mil.zip" << 0 << QStringList();
        QTest::newRow("o ano pesa mais que a escala")
            << pagina({"bioma_2004.zip", "Biomas_250mil_2019.zip"}) << "Biomas_250mil_2019.zip" << 2019 << QStringList();
        QTest::newRow("maiúsculas") << pagina({"BIOMAS_250MIL.ZIP"}) << "BIOMAS_250MIL.ZIP" << 0 << QStringList();
        QTest::newRow("pontuação igual: fica o primeiro")
            << pagina({"Biomas_250mil_2019.zip", "biomas_250_2019.zip"}) << "Biomas_250mil_2019.zip" << 2019
            << QStringList();
        // %20 becomes a space and %5F an underscore, and arquivo holds the decoded name.
        QTest::newRow("decodificado antes dos testes")
            << pagina({"Biomas%20Brasil%5F250mil.zip"}) << "Biomas Brasil_250mil.zip" << 0 << QStringList();
        // The four 2020 names must all be refused: the winner is the plain biomas.zip, with year
        // 0.
        QTest::newRow("acento e palavras excluídas")
            << pagina({"bioma_domínio_2020.zip", "bioma_lei_2020.zip", "biomas_regiões_2020.zip",
                       "Bioma_região_2020.zip", "biomas.zip"})
            << "biomas.zip" << 0 << QStringList();
        // Folder names keep their trailing slash.
        QTest::newRow("pastas: repetida e sem ano saem, a mais nova primeiro")
            << pagina({"2019/", "2004/", "2019/", "docs/", "2024/"}) << "" << -1
            << QStringList{"2024/", "2019/", "2004/"};
        QTest::newRow("absolutos, com esquema e acima ignorados")
            << pagina({"/x/bioma.zip", "https://h/bioma_2030.zip", "../bioma_2031.zip", "../2031/", "/2032/"}) << ""
            << -1 << QStringList();
        QTest::newRow("consulta e âncora não casam") << pagina({"bioma.zip?x=1", "bioma.zip#a"}) << "" << -1
                                                     << QStringList();
        // Raw markup instead of pagina(): an uppercase HREF with spaces around the equals sign is
        // read, while the single-quoted 2030 link is not, so the year stays 0.
        QTest::newRow("href com espaços e aspas simples")
            << "<a HREF = \"biomas_250.zip\"> <a href='bioma_2030.zip'>" << "biomas_250.zip" << 0 << QStringList();
        QTest::newRow("página vazia") << "" << "" << -1 << QStringList();
        // Links that leave the listing's server go before any score: the best of the rest wins.
        QTest::newRow("http: numa listagem https fica de fora")
            << pagina({"http:bioma_2032.zip", "Biomas_250mil_2019.zip", "http:2033/", "2024/"})
            << "Biomas_250mil_2019.zip" << 2019 << QStringList{"2024/"};
        // https:bioma_2042.zip shares the listing's scheme but names no server, so it is dropped
        // too.
        QTest::newRow("file:, qrc: e sem servidor ficam de fora")
            << pagina({"file:bioma_2040.zip", "qrc:2041/", "https:bioma_2042.zip", "biomas.zip"}) << "biomas.zip" << 0
            << QStringList();
    }
    void listagem()
    {
        QFETCH(QString, texto);
        QFETCH(QString, arquivo);
        QFETCH(int, ano);
        QFETCH(QStringList, pastas);
        // The https base is what makes the http: links in the rows count as foreign.
        const Bioma::Listagem l =
            Bioma::lerListagemIbge(texto, QUrl("https://ibge.exemplo/informacoes_ambientais/biomas/vetores/"));
        // QCOMPARE leaves the slot at the first mismatch, so a wrong arquivo hides the other two
        // results.
        QCOMPARE(l.arquivo, arquivo);
        QCOMPARE(l.ano, ano);
        QCOMPARE(l.pastas, pastas);
    }

    void nomeLocal_data()
    {
        // A refused name yields kZipPadraoIbge, not an empty string or a repaired name.
        QTest::addColumn<QString>("nome");
        QTest::addColumn<QString>("esperado");
        QTest::newRow("simples") << "Biomas_250mil.zip" << "Biomas_250mil.zip";
        QTest::newRow("maiúsculas") << "BIOMAS-2019.ZIP" << "BIOMAS-2019.ZIP";
        QTest::newRow("barra invertida") << "x\\..\\..\\bioma.zip" << "bioma.zip";
        QTest::newRow("barra") << "x/../../bioma.zip" << "bioma.zip";
        // The cut is at the last separator of either kind; cutting at the slash alone would leave
        // c\bioma_2024.zip.
        QTest::newRow("as duas") << "a\\b/c\\bioma_2024.zip" << "bioma_2024.zip";
        // A colon is not a separator, so the name is refused whole instead of being cut to
        // bioma.zip.
        QTest::newRow("unidade do Windows") << "C:bioma.zip" << Bioma::kZipPadraoIbge;
        QTest::newRow("espaço") << "bioma 2019.zip" << Bioma::kZipPadraoIbge;
        QTest::newRow("acento") << "biomas_ação.zip" << Bioma::kZipPadraoIbge;
        QTest::newRow("não é .zip") << "bioma.zip.exe" << Bioma::kZipPadraoIbge;
        QTest::newRow("termina em separador") << "bioma.zip\\" << Bioma::kZipPadraoIbge;
        QTest::newRow("vazio") << "" << Bioma::kZipPadraoIbge;
        QTest::newRow("oculto") << ".bioma.zip" << Bioma::kZipPadraoIbge;
        // Full decoding turns %2F into a slash, and what follows it starts with a dot.
        QTest::newRow("oculto atrás de %2F") << QUrl("https://h/x%2F.bioma.zip").fileName(QUrl::FullyDecoded)
                                             << Bioma::kZipPadraoIbge;
        QTest::newRow("ponto-ponto") << "...zip" << Bioma::kZipPadraoIbge;
        // The four characters of .zip bring this to exactly kMaxNomeLocalIbge, which is still
        // accepted; one more b gives the default name, not a shortened one.
        const QString longo = QString(Bioma::kMaxNomeLocalIbge - 4, QLatin1Char('b')) + ".zip";
        QTest::newRow("no limite") << longo << longo;
        QTest::newRow("longo demais") << "b" + longo << Bioma::kZipPadraoIbge;
    }
    void nomeLocal()
    {
        QFETCH(QString, nome);
        QFETCH(QString, esperado);
        QCOMPARE(Bioma::nomeLocalIbge(nome), esperado);
    }
};

// The moc include has to stay below the class, since a Q_OBJECT class defined in a .cpp needs its
// generated code in the same unit.
QTEST_MAIN(TestBiomaIbgeListagem)
#include "tst_biomaibgelistagem.moc"

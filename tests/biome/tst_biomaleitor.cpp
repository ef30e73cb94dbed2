// The biome map reader: header checks and their texts, the record walk, the
// interest-rectangle filter, clipping, the name column and its decoding, the
// year rules, loose and zipped maps; names and kept rings against OGR's own
// reading of a map OGR wrote.
#include "ZipRead.h"
#include "biome/BiomaImovel.h"
#include "formats/Zip.h"
#include "ShpFixture.h"
#include "TestTools.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

using Bioma::Anel;
using ShpFixture::Mapa;

// QTest::addColumn and QFETCH carry values in a QVariant, so a type used as a column has to be
// declared as a metatype at global scope: Anel is a column of recortar_data and QVector<qint32>
// one of indicesDePartes_data.
Q_DECLARE_METATYPE(Bioma::Anel)
Q_DECLARE_METATYPE(Mapa)
Q_DECLARE_METATYPE(QVector<qint32>)

namespace {

// Near a property in Goiás; every record of the fixtures below lies around it.
const QRectF kPerto(-50.5, -20.5, 1.0, 1.0);

// Each line is one record, "name: x y, x y, ...", with "|" between the parts of a record. The
// three squares span -50.4 to -49.6 and -20.4 to -19.6, wholly inside kPerto, so none is filtered
// or clipped and a name missing from a result points to the rule under test. The literal holds
// accented UTF-8, hence fromUtf8 at each use.
const char* const kTres = R"(
Cerrado: -50.4 -20.4, -50.0 -20.4, -50.0 -20.0, -50.4 -20.0
Mata Atlântica: -50.0 -20.4, -49.6 -20.4, -49.6 -20.0, -50.0 -20.0
Pantanal: -50.2 -20.0, -49.8 -20.0, -49.8 -19.6, -50.2 -19.6
)";

// A short write counts as a failure. The QFile goes out of scope on return, which closes and
// flushes it, so the reader can open the path straight afterwards.
bool gravar(const QString& caminho, const QByteArray& bytes)
{
    QFile f(caminho);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Keeps the order of the features, which the tests compare with the order of the records in the
// file.
QStringList nomes(const Bioma::Leitura& r)
{
    QStringList n;
    for (const Bioma::Feicao& f : r.feicoes)
        n.append(f.nome);
    return n;
}

}  // namespace

// QtTest runs the private slots in the order they are declared. A slot ending in _data is not a
// test of its own: it fills the table of rows for the slot of the same name, which then runs once
// per row. Each test builds its maps afresh, so no state passes from one to the next.
class TstBiomaLeitor : public QObject {
    Q_OBJECT
private slots:
    void erros_data();
    void erros();
    void errosDoArquivo_data();
    void errosDoArquivo();
    void recortar_data();
    void recortar();
    void campo_data();
    void campo();
    void ano_data();
    void ano();
    void anoDaTabela_data();
    void anoDaTabela();
    void semAcento();
    void filtro();
    void semTabela();
    void tabelaAoLado_data();
    void tabelaAoLado();
    void nomesDecodificados_data();
    void nomesDecodificados();
    void contagensEnormes_data();
    void contagensEnormes();
    void posicaoNaTabelaEm64Bits();
    void zip();
    void zipVariosShp_data();
    void zipVariosShp();
    void contraOgr();
    void registrosDanificados_data();
    void registrosDanificados();
    void indicesDePartes_data();
    void indicesDePartes();
    void partesDanificadas_data();
    void partesDanificadas();
};

// Rows damage the .shp alone. Header faults must give a message and no records. Damage after at
// least one complete record must give no message, only fewer records.
void TstBiomaLeitor::erros_data()
{
    QTest::addColumn<QByteArray>("shp");
    QTest::addColumn<QString>("mensagem");
    QTest::addColumn<int>("registros");
    QTest::addColumn<int>("feicoes");

    const Mapa tres = ShpFixture::descrito(QString::fromUtf8(kTres));
    const QByteArray bom = tres.shp();
    const QString invalido = QStringLiteral("o arquivo não é um .shp válido");
    const QString semRegistros = QStringLiteral("o .shp não tem registros");

    QTest::newRow("99 bytes") << bom.left(99) << invalido << 0 << 0;
    QByteArray codigo = bom;
    // The file code is a big-endian 32-bit integer at offset 0. The valid 9994 is 0x0000270a, so
    // changing the last of its four bytes is enough to make it wrong.
    codigo[3] = char(0x0b);  // 9995
    QTest::newRow("file code") << codigo << invalido << 0 << 0;
    // Point, polyline, multipoint and multipatch: valid shapefile types that hold no polygons.
    // They get a message of their own, not the one for a file that is no shapefile.
    for (int tipo : {1, 3, 8, 31}) {
        Mapa m = tres;
        m.tipo = tipo;
        QTest::addRow("shape type %d", tipo) << m.shp() << QStringLiteral("o .shp não é de polígonos") << 0 << 0;
    }
    Mapa metros = tres;
    // Only the header's box is moved; the records keep their coordinates in degrees. The message
    // therefore has to come from the header, before any record is read.
    metros.caixa = QRectF(500000, 7400000, 1000, 1000);
    QTest::newRow("metres") << metros.shp()
                            << QStringLiteral("as coordenadas do arquivo não estão em graus (use o arquivo do IBGE "
                                              "em SIRGAS 2000 geográfico)")
                            << 0 << 0;
    Mapa nan = tres;
    nan.caixa = QRectF(qQNaN(), -20, 1, 1);
    // The header's box only tells degrees from metres; the records' own boxes decide.
    QTest::newRow("NaN in the header box") << nan.shp() << QString() << 3 << 3;
    // Exactly 100 bytes is a complete header, one byte more than the first row. It passes the
    // header checks and fails for want of records, so the message differs.
    QTest::newRow("header only") << bom.left(100) << semRegistros << 0 << 0;
    // 111 bytes are the 100 of the header, the 8 of a record header and 3 of content, one short of
    // the 4-byte shape type.
    QTest::newRow("111 bytes") << bom.left(111) << semRegistros << 0 << 0;
    // The first record announces more content than the file holds.
    QTest::newRow("first record cut") << bom.left(100 + 8 + 60) << semRegistros << 0 << 0;
    QByteArray curto = bom;
    // A record's content length sits in bytes 4 to 7 of its header, big-endian and in 16-bit
    // words, so the value 1 means 2 bytes. The three higher bytes are cleared below so that the
    // length is exactly 1 whatever the fixture wrote.
    curto[100 + 7] = 1;  // content of 2 bytes: less than a shape type
    curto[100 + 6] = 0;
    curto[100 + 5] = 0;
    curto[100 + 4] = 0;
    QTest::newRow("first record below 4 bytes") << curto << semRegistros << 0 << 0;
    // Ten bytes short, the third record is incomplete. The two before it are still returned and
    // the message stays empty: a cut map is an error only when not even its first record can be
    // read.
    QTest::newRow("third record cut") << bom.left(bom.size() - 10) << QString() << 2 << 2;
    QTest::newRow("whole") << bom << QString() << 3 << 3;
}

// The table is whole in every row, so the field and year expected at the end depend only on how
// far the reader got with the .shp.
void TstBiomaLeitor::erros()
{
    QFETCH(QByteArray, shp);
    QFETCH(QString, mensagem);
    QFETCH(int, registros);
    QFETCH(int, feicoes);
    const Mapa tres = ShpFixture::descrito(QString::fromUtf8(kTres));
    const Bioma::Leitura r = Bioma::lerBytes(shp, tres.dbf(), kPerto);
    QCOMPARE(r.mensagemErro, mensagem);
    QCOMPARE(r.registrosLidos, registros);
    QCOMPARE(r.feicoes.size(), feicoes);
    // lerBytes is given no path, so there is no file label to report.
    QVERIFY(r.arquivo.isEmpty());
    // The table is read before the walk; a header error leaves nothing.
    const bool cabecalhoRuim = registros == 0 && mensagem != QStringLiteral("o .shp não tem registros");
    QCOMPARE(r.campo, cabecalhoRuim ? QString() : QStringLiteral("NOM_BIOMA"));
    // With no file name to take a year from, 2019 can only come from the table.
    QCOMPARE(r.ano, cabecalhoRuim ? 0 : 2019);
}

// Each row carries the file's bytes and not its path, because the temporary directory used to
// build the archives is removed when this function returns.
void TstBiomaLeitor::errosDoArquivo_data()
{
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("mensagem");

    QString erroZip;
    const QByteArray texto = "isto não é um arquivo zip, apenas texto";
    // The expected text is taken from ZipRead itself, so the row checks that lerArquivo passes the
    // archive reader's message on unchanged. The check that it is not empty matters: an empty text
    // would equal the result of a successful read.
    ZipRead::all(texto, &erroZip);
    QVERIFY(!erroZip.isEmpty());
    QTest::newRow("not a ZIP") << QStringLiteral("Biomas.zip") << texto << erroZip;

    QTemporaryDir dir;
    const QString semShp = dir.filePath(QStringLiteral("s.zip"));
    QVERIFY(OdsWriter::writeZip(semShp, {{QStringLiteral("leiame.txt"), "mapa"}, {QStringLiteral("b.dbf"), "x"}}, nullptr));
    QFile f(semShp);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The upper-case suffix must still be treated as an archive. Read as a loose map, these bytes
    // would give "o arquivo não é um .shp válido" instead.
    QTest::newRow("no .shp in the ZIP") << QStringLiteral("Biomas.ZIP") << f.readAll()
                                        << QStringLiteral("não há .shp dentro do .zip");
    const QString vazio = dir.filePath(QStringLiteral("v.zip"));
    QVERIFY(OdsWriter::writeZip(vazio, {{QStringLiteral("bioma.shp"), QByteArray()}}, nullptr));
    QFile g(vazio);
    QVERIFY(g.open(QIODevice::ReadOnly));
    // An entry with the right name but no bytes counts as no map at all, so the message is the
    // same as for an archive without a .shp.
    QTest::newRow("empty .shp in the ZIP") << QStringLiteral("Biomas.zip") << g.readAll()
                                           << QStringLiteral("não há .shp dentro do .zip");
    QTest::newRow("loose, not a shapefile") << QStringLiteral("bioma.shp") << QByteArray("texto")
                                            << QStringLiteral("o arquivo não é um .shp válido");
}

// Writes the row's bytes under the row's name, since the suffix decides whether the reader opens
// the file as an archive or as a loose map.
void TstBiomaLeitor::errosDoArquivo()
{
    QFETCH(QString, nome);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, mensagem);
    QTemporaryDir dir;
    const QString caminho = dir.filePath(nome);
    QVERIFY(gravar(caminho, bytes));
    const Bioma::Leitura r = Bioma::lerArquivo(caminho, kPerto);
    QCOMPARE(r.mensagemErro, mensagem);
    QVERIFY(r.feicoes.isEmpty());
    // Only the start is compared, because for an archive the label may go on with the name of the
    // entry after the archive's own.
    QVERIFY(r.arquivo.startsWith(nome));

    // A file that cannot be opened still reports its name, so the message can be shown beside it.
    // This runs again for each row, though it does not depend on the row.
    const Bioma::Leitura ausente = Bioma::lerArquivo(dir.filePath(QStringLiteral("nada.shp")), kPerto);
    QCOMPARE(ausente.mensagemErro, QStringLiteral("não foi possível abrir o arquivo"));
    QCOMPARE(ausente.arquivo, QStringLiteral("nada.shp"));
}

// Expected rings are written without a repeated closing point, the form recortarAnel returns. They
// are compared position by position, so the starting point and the direction count as well as the
// shape.
void TstBiomaLeitor::recortar_data()
{
    QTest::addColumn<Anel>("anel");
    QTest::addColumn<QRectF>("retangulo");
    QTest::addColumn<Anel>("esperado");
    using P = QPointF;
    QTest::newRow("closed square inside: closing point dropped")
        << Anel{P(1, 1), P(2, 1), P(2, 2), P(1, 2), P(1, 1)} << QRectF(0, 0, 5, 5)
        << Anel{P(1, 1), P(2, 1), P(2, 2), P(1, 2)};
    QTest::newRow("four points closing: a triangle") << Anel{P(1, 1), P(2, 1), P(1, 2), P(1, 1)}
                                                     << QRectF(0, 0, 5, 5) << Anel{P(1, 1), P(2, 1), P(1, 2)};
    // The last point is 1e-13 from the first, under the 1e-12 allowed near zero. A purely relative
    // tolerance would fail here, since it shrinks to nothing at zero.
    QTest::newRow("closing within 1e-12 of zero") << Anel{P(0, 0), P(2, 0), P(0, 2), P(1e-13, 0)}
                                                  << QRectF(-1, -1, 5, 5) << Anel{P(0, 0), P(2, 0), P(0, 2)};
    // Near 500000 neighbouring doubles are about 5.8e-11 apart, so the last x differs from the
    // first by some 1.2e-10. That is far above an absolute 1e-12, yet only about 2e-16 of the
    // value: the tolerance has to grow with the coordinate.
    QTest::newRow("closing relative at UTM size")
        << Anel{P(500000, 7400000), P(500010, 7400000), P(500000, 7400010), P(500000.0000000001, 7400000)}
        << QRectF(499000, 7399000, 2000, 2000)
        << Anel{P(500000, 7400000), P(500010, 7400000), P(500000, 7400010)};
    // No point of the ring lies inside the rectangle, so all four corners must come out of the
    // clipping. A clipper that tests only the ring's own points would wrongly return nothing. The
    // same corners from another starting point fail too.
    QTest::newRow("surrounding square: the rectangle's corners")
        << Anel{P(-10, -10), P(10, -10), P(10, 10), P(-10, 10)} << QRectF(0, 0, 1, 1)
        << Anel{P(0, 1), P(0, 0), P(1, 0), P(1, 1)};
    QTest::newRow("crossing the left edge") << Anel{P(0, 0), P(2, 0), P(2, 2), P(0, 2)} << QRectF(1, -1, 5, 5)
                                            << Anel{P(1, 0), P(2, 0), P(2, 2), P(1, 2)};
    // The rectangle ends at y = 2, halfway up to the apex (2, 4). The left side from (0, 0) is cut
    // at x = 1 and the right side from (4, 0) at x = 3, so one lost point becomes two new ones.
    QTest::newRow("triangle across the top edge")
        << Anel{P(0, 0), P(4, 0), P(2, 4)} << QRectF(-1, -1, 6, 3)
        << Anel{P(1, 2), P(0, 0), P(4, 0), P(3, 2)};
    QTest::newRow("outside") << Anel{P(10, 10), P(11, 10), P(11, 11)} << QRectF(0, 0, 1, 1) << Anel{};
    // Both points lie inside the rectangle, but fewer than three enclose no area, so the ring
    // comes back empty and not as a line.
    QTest::newRow("two points") << Anel{P(0.5, 0.5), P(0.6, 0.6)} << QRectF(0, 0, 1, 1) << Anel{};
    QTest::newRow("empty") << Anel{} << QRectF(0, 0, 1, 1) << Anel{};
}

void TstBiomaLeitor::recortar()
{
    QFETCH(Anel, anel);
    QFETCH(QRectF, retangulo);
    QFETCH(Anel, esperado);
    QCOMPARE(Bioma::recortarAnel(anel, retangulo), esperado);
}

// tipos holds one dBASE type letter per column, matched by position, where C is a character
// column. The choice goes by preference: a column named after the biome, then one that looks like
// a name, then the first character column.
void TstBiomaLeitor::campo_data()
{
    QTest::addColumn<QStringList>("nomes");
    QTest::addColumn<QByteArray>("tipos");
    QTest::addColumn<QString>("esperado");
    // Both names contain "BIOMA". The CD_ column holds a code, so it has to lose even though it
    // comes first.
    QTest::newRow("biome before its code") << QStringList{"CD_BIOMA", "BIOMA"} << QByteArray("CC") << "BIOMA";
    QTest::newRow("first pass") << QStringList{"ID", "NOME_BIOMA"} << QByteArray("CC") << "NOME_BIOMA";
    // Accents and case are ignored in the comparison only. The result is the column's name as the
    // table spells it.
    QTest::newRow("accented, any case") << QStringList{"código", "nm_bióma"} << QByteArray("CC") << "nm_bióma";
    QTest::newRow("second pass NM_") << QStringList{"CD_BIOMA", "NM_BIO"} << QByteArray("CC") << "NM_BIO";
    QTest::newRow("second pass NAME") << QStringList{"COD", "Name"} << QByteArray("CC") << "Name";
    QTest::newRow("NAMES is not NAME") << QStringList{"NAMES", "ROTULO"} << QByteArray("CC") << "NAMES";
    // "Bioma" would match by name, but it is numeric and cannot hold names. The only character
    // column left is taken although nothing in its name suggests a biome.
    QTest::newRow("only character columns count") << QStringList{"Bioma", "descricao"} << QByteArray("NC")
                                                  << "descricao";
    // There are two names and only one type letter. BIOMA has no type, so it is not eligible
    // however well it matches, and the reader must not look past the end of the types.
    QTest::newRow("a column without a type letter") << QStringList{"AREA", "BIOMA"} << QByteArray("C") << "AREA";
    QTest::newRow("no character column") << QStringList{"Bioma", "AREA"} << QByteArray("NF") << QString();
    QTest::newRow("no column") << QStringList{} << QByteArray() << QString();
}

void TstBiomaLeitor::campo()
{
    QFETCH(QStringList, nomes);
    QFETCH(QByteArray, tipos);
    QFETCH(QString, esperado);
    QCOMPARE(Bioma::escolherCampo(nomes, QVector<char>(tipos.begin(), tipos.end())), esperado);
}

// A year is a run of exactly four digits from 1980 to 2099, whatever letters stand around it. 0
// means that no year was found.
void TstBiomaLeitor::ano_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<int>("ano");
    QTest::newRow("in a name") << "lm_bioma_250_2019.shp" << 2019;
    // The candidates are 2019, 2019 and 2021. Taking the last one lets the name of the map inside
    // an archive win over the name of the archive around it.
    QTest::newRow("the last wins") << "Biomas_2019.zip Biomas_2019.zip › lm_bioma_2021.shp" << 2021;
    QTest::newRow("bounds") << "1980 e 2099" << 2099;
    QTest::newRow("250mil is no year") << "Biomas_250mil.zip" << 0;
    // The last four digits, 2019, would be a valid year, but they belong to a longer number. The
    // whole run of digits has to be four long.
    QTest::newRow("five digits") << "mapa 12019" << 0;
    QTest::newRow("1979") << "1979" << 0;
    QTest::newRow("2100") << "2100" << 0;
    QTest::newRow("between letters") << "v2004b" << 2004;
    QTest::newRow("none") << "" << 0;
}

void TstBiomaLeitor::ano()
{
    QFETCH(QString, texto);
    QFETCH(int, ano);
    QCOMPARE(Bioma::anoNoNome(texto), ano);
}

// The table's header stores its year as one byte counted from 1900, so 104 gives 2004. Bytes from
// 90 to 200 are accepted, which puts the upper end at 2100, one year more than a file name may
// give. The byte is used only when the name holds no year.
void TstBiomaLeitor::anoDaTabela_data()
{
    QTest::addColumn<int>("anoByte");
    QTest::addColumn<QString>("arquivo");
    QTest::addColumn<int>("ano");
    QTest::newRow("104 is 2004") << 104 << "bioma.shp" << 2004;
    QTest::newRow("90 is 1990") << 90 << "bioma.shp" << 1990;
    QTest::newRow("89 is no year") << 89 << "bioma.shp" << 0;
    QTest::newRow("201 is no year") << 201 << "bioma.shp" << 0;
    QTest::newRow("200 is 2100") << 200 << "bioma.shp" << 2100;
    QTest::newRow("a name's year wins") << 104 << "bioma_2019.shp" << 2019;
}

void TstBiomaLeitor::anoDaTabela()
{
    QFETCH(int, anoByte);
    QFETCH(QString, arquivo);
    QFETCH(int, ano);
    Mapa m = ShpFixture::descrito(QString::fromUtf8(kTres));
    m.anoByte = anoByte;
    QTemporaryDir dir;
    // Mapa::gravar takes the path without a suffix, so the four characters of ".shp" come off here
    // and go back on for the reader.
    const QString base = dir.filePath(arquivo).chopped(4);
    QVERIFY(m.gravar(base));
    const Bioma::Leitura r = Bioma::lerArquivo(base + QStringLiteral(".shp"), kPerto);
    QVERIFY2(r.mensagemErro.isEmpty(), qPrintable(r.mensagemErro));
    QCOMPARE(r.ano, ano);
}

void TstBiomaLeitor::semAcento()
{
    QCOMPARE(Bioma::semAcento(QStringLiteral("Área de Aplicação")), QStringLiteral("Area de Aplicacao"));
    // The en dash has to survive: only the marks on letters are removed, not every character
    // outside ASCII.
    QCOMPARE(Bioma::semAcento(QStringLiteral("Amazônia – Pará")), QStringLiteral("Amazonia – Para"));
}

// Records and rings whose boxes miss the rectangle, only touch it or are flat are dropped unread;
// a record whose rings are all dropped gives no feature, yet counts for the names.
void TstBiomaLeitor::filtro()
{
    // "Fora da caixa" is the case the box test cannot settle. Its box overlaps the rectangle
    // between -20.5 and -20.4, but to the right of x = -50.5 the ring itself never rises above y =
    // -20.6. It is dropped only because clipping leaves nothing.
    const Mapa m = ShpFixture::descrito(QStringLiteral(R"(
Longe: -40 -10, -39 -10, -39 -9
Encosta: -51 -20.5, -50.5 -20.5, -50.5 -20, -51 -20
Dentro: -50.2 -20.2, -50.1 -20.2, -50.1 -20.1 | -45 -15, -44 -15, -44 -14 | -50.3 -20.3, -50.25 -20.3, -50.3 -20.25
Nulo: -50.2 -20.2, -50.1 -20.2, -50.1 -20.1
Cruza: -50.6 -20.2, -50.4 -20.2, -50.4 -20.0, -50.6 -20.0
Fora da caixa: -50.6 -20.4, -50.55 -20.4, -50.5 -20.6, -50.4 -20.6, -50.4 -20.8, -50.6 -20.8
Canto: -51 -21, -50.5 -21, -50.5 -20.5, -51 -20.5
Plano: -50.2 -20.2, -50.2 -20.1, -50.2 -20.15
)"));
    Mapa comNulo = m;
    // Index 3 is "Nulo", whose ring lies well inside the rectangle. Shape type 0 marks a record
    // without geometry, so it must be passed over despite that.
    comNulo.registros[3].tipo = 0;
    const Bioma::Leitura r = Bioma::lerBytes(comNulo.shp(), comNulo.dbf(), kPerto);
    QVERIFY(r.mensagemErro.isEmpty());
    QCOMPARE(r.registrosLidos, 8);
    // Boxes that only touch the rectangle (Encosta along an edge, Canto at a corner) or lie flat
    // inside it (Plano) enclose nothing of it.
    QCOMPARE(nomes(r), (QStringList{"Dentro", "Cruza"}));
    // Leaving out a record because it is empty, far away or flat is ordinary filtering and must
    // not make the map look damaged.
    QCOMPARE(r.registrosDanificados, 0);
    // The middle one of Dentro's three parts lies around x = -45 and is dropped on its own. The
    // third part therefore moves up to index 1, which the next check reads.
    QCOMPARE(r.feicoes[0].aneis.size(), 2);
    QCOMPARE(r.feicoes[0].aneis[1], (Anel{QPointF(-50.3, -20.3), QPointF(-50.25, -20.3), QPointF(-50.3, -20.25)}));
    QCOMPARE(r.feicoes[1].aneis,
             (QVector<Anel>{{QPointF(-50.5, -20.2), QPointF(-50.4, -20.2), QPointF(-50.4, -20.0), QPointF(-50.5, -20.0)}}));
}

// Without a table every record walked is numbered, the skipped ones too.
void TstBiomaLeitor::semTabela()
{
    Mapa m = ShpFixture::descrito(QString::fromUtf8(kTres));
    // Inserted as the second record and far outside the rectangle. It gives no feature but uses up
    // number 2, so the names go from 1 to 3.
    m.registros.insert(1, ShpFixture::Registro{QStringLiteral("x"), {ShpFixture::pontos("-40 -10, -39 -10, -39 -9")}});
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("lm_bioma_250"));
    // The second argument keeps the table from being written, so the reader finds no .dbf beside
    // the map.
    QVERIFY(m.gravar(base, false));
    const Bioma::Leitura r = Bioma::lerArquivo(base + QStringLiteral(".shp"), kPerto);
    QVERIFY(r.mensagemErro.isEmpty());
    QCOMPARE(nomes(r), (QStringList{"Bioma 1", "Bioma 3", "Bioma 4"}));
    QCOMPARE(r.campo, QString());
    QCOMPARE(r.registrosLidos, 4);
    // There is no table to give a year, and the 250 in the file name has only three digits.
    QCOMPARE(r.ano, 0);
    QCOMPARE(r.arquivo, QStringLiteral("lm_bioma_250.shp"));

    Mapa semTexto = ShpFixture::descrito(QString::fromUtf8(kTres));
    // A table with no character column has nothing to take names from, so the records are numbered
    // just as when there is no table.
    semTexto.colunas = {{"AREA", 'N', 10}};
    const Bioma::Leitura n = Bioma::lerBytes(semTexto.shp(), semTexto.dbf(), kPerto);
    QCOMPARE(nomes(n), (QStringList{"Bioma 1", "Bioma 2", "Bioma 3"}));
}

// The table is found by the map's name without its last suffix, ignoring case. A name with no dot
// is used whole, and "bioma.v2.shp" keeps its "v2".
void TstBiomaLeitor::tabelaAoLado_data()
{
    QTest::addColumn<QString>("shp");
    QTest::addColumn<QString>("dbf");
    QTest::newRow("same case") << "lm_bioma_250.shp" << "lm_bioma_250.dbf";
    QTest::newRow("upper-case suffix") << "lm_bioma_250.shp" << "lm_bioma_250.DBF";
    QTest::newRow("any case, whole name") << "LM_Bioma_250.SHP" << "lm_bioma_250.Dbf";
    QTest::newRow("no dot") << "biomas" << "biomas.dbf";
    QTest::newRow("last suffix only") << "bioma.v2.shp" << "bioma.v2.dbf";
}

void TstBiomaLeitor::tabelaAoLado()
{
    QFETCH(QString, shp);
    QFETCH(QString, dbf);
    const Mapa m = ShpFixture::descrito(QString::fromUtf8(kTres));
    QTemporaryDir dir;
    QVERIFY(gravar(dir.filePath(shp), m.shp()));
    QVERIFY(gravar(dir.filePath(dbf), m.dbf()));
    // A table of another map beside it, whose name only starts the same way.
    Mapa outro = m;
    // Mapa is copied by value, so only the decoy's first name changes. Had the reader matched by
    // prefix and picked the "_x" table, the first name would come out as "Errado".
    outro.registros[0].nome = QStringLiteral("Errado");
    QVERIFY(gravar(dir.filePath(dbf.chopped(4) + QStringLiteral("_x.dbf")), outro.dbf()));
    const Bioma::Leitura r = Bioma::lerArquivo(dir.filePath(shp), kPerto);
    QCOMPARE(nomes(r), (QStringList{"Cerrado", "Mata Atlântica", "Pantanal"}));
    QCOMPARE(r.campo, QStringLiteral("NOM_BIOMA"));
}

void TstBiomaLeitor::nomesDecodificados_data()
{
    QTest::addColumn<QString>("nome");
    QTest::addColumn<bool>("latin1");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("UTF-8") << QStringLiteral("Mata Atlântica") << false << QStringLiteral("Mata Atlântica");
    // Written in Latin-1, the "â" is the single byte 0xE2 followed by "n". UTF-8 would need a
    // continuation byte there, so the text cannot be valid UTF-8 and the reader can tell the two
    // encodings apart without being told.
    QTest::newRow("Latin-1") << QStringLiteral("Mata Atlântica") << true << QStringLiteral("Mata Atlântica");
    // The padding has to go as well as the invisible characters of the next row: a name that keeps
    // its NULs looks right on screen but compares unequal to "Cerrado".
    QTest::newRow("NUL padding") << QStringLiteral("Cerrado") + QString(5, QChar(0)) << false << QStringLiteral("Cerrado");
    QTest::newRow("control characters") << QStringLiteral(" Pampa\r\n\t") << false << QStringLiteral("Pampa");
}

void TstBiomaLeitor::nomesDecodificados()
{
    QFETCH(QString, nome);
    QFETCH(bool, latin1);
    QFETCH(QString, esperado);
    Mapa m = ShpFixture::descrito(QString::fromUtf8(kTres));
    m.registros[1].nome = nome;
    m.latin1 = latin1;
    // Column names padded with NULs and carrying a stray control byte still match.
    m.colunas = {{QByteArray("NM_BIOMA\x01", 9), 'C', 40}};
    const Bioma::Leitura r = Bioma::lerBytes(m.shp(), m.dbf(), kPerto);
    QCOMPARE(r.campo, QStringLiteral("NM_BIOMA"));
    QCOMPARE(r.feicoes.size(), 3);
    QCOMPARE(r.feicoes[1].nome, esperado);
}

// Counts read from the file that overflow 32-bit sums: the record is skipped, the walk goes on.
void TstBiomaLeitor::contagensEnormes_data()
{
    QTest::addColumn<qint32>("partes");
    QTest::addColumn<qint32>("pontos");
    // 0x10000000 points of 16 bytes are 2^32 bytes, which wraps to 0 in 32 bits. The record would
    // then seem to need almost no room and pass a size check made in int. The row below does the
    // same with 0x40000000 part indices of 4 bytes.
    QTest::newRow("points ×16 overflows") << 1 << 0x10000000;
    QTest::newRow("parts ×4 overflows") << 0x40000000 << 4;
    QTest::newRow("both near the top") << 0x7fffffff << 0x7fffffff;
    QTest::newRow("negative parts") << -1 << 4;
    // A part without any points encloses nothing, and its first index, 0, already lies past the
    // last point.
    QTest::newRow("zero points") << 1 << 0;
}

void TstBiomaLeitor::contagensEnormes()
{
    QFETCH(qint32, partes);
    QFETCH(qint32, pontos);
    const Mapa m = ShpFixture::descrito(QString::fromUtf8(kTres));
    QByteArray shp = m.shp();
    // The second record's counts, after its 8-byte header, shape type and box.
    const qsizetype segundo = 100 + 8 + ShpFixture::detail::conteudo(m.registros[0]).size();
    // Past the 8-byte record header come the 4-byte shape type and the four doubles of the box, 36
    // bytes in all. The number of parts follows at 36 and the number of points at 40, both
    // little-endian, unlike the record header.
    qToLittleEndian(partes, shp.data() + segundo + 8 + 36);
    qToLittleEndian(pontos, shp.data() + segundo + 8 + 40);
    const Bioma::Leitura r = Bioma::lerBytes(shp, m.dbf(), kPerto);
    // All three are counted as read. The bad counts sit inside a record whose announced length is
    // still right, so the walk can step over it and reach Pantanal.
    QCOMPARE(r.registrosLidos, 3);
    QCOMPARE(nomes(r), (QStringList{"Cerrado", "Pantanal"}));

    // A content length whose double does not fit 32 bits ends the walk cleanly.
    QByteArray longo = m.shp();
    // The length is in 16-bit words, and 0x7ffffff0 doubled is 4294967264, which a signed 32-bit
    // integer would hold as -32. The walk would then step backwards instead of stopping.
    qToBigEndian(qint32(0x7ffffff0), longo.data() + segundo + 4);
    const Bioma::Leitura l = Bioma::lerBytes(longo, m.dbf(), kPerto);
    QCOMPARE(l.registrosLidos, 1);
    QCOMPARE(l.mensagemErro, QString());
}

// Far down a table with long records the value's position passes 2^31: it lies beyond the
// table's bytes, so the name is empty, not a value read from a wrapped position.
void TstBiomaLeitor::posicaoNaTabelaEm64Bits()
{
    Mapa m;
    // 40000 rows of 65535 bytes put the wanted row 2621400000 bytes into the table, past the
    // 2147483647 that a signed 32-bit position can hold.
    const int nulos = 40000;
    for (int i = 0; i < nulos; ++i)
        m.registros.append(ShpFixture::Registro{QString(), {}, 0});
    m.registros.append(ShpFixture::Registro{QStringLiteral("Cerrado"), {ShpFixture::pontos("-50.2 -20.2, -50.1 -20.2, -50.1 -20.1")}});
    // The map is put together by hand, so its header box is set here too, in degrees and around
    // the one record that has a ring.
    m.caixa = QRectF(-51, -21, 2, 2);
    // Records of 65535 bytes: the name and 257 more columns, so that the header adds up.
    Mapa tabela = ShpFixture::descrito(QStringLiteral("Cerrado: 0 0, 1 0, 1 1"));
    // One row is the deletion flag, the name and 256 numeric columns: 1 + 254 + 256 × 255 = 65535
    // bytes, the most that the header's 16-bit record length can state. The check below reads that
    // field back at offset 10.
    tabela.colunas = {{"NM_BIOMA", 'C', 254}};
    for (int i = 0; i < 256; ++i)
        tabela.colunas.append({QByteArray("C") + QByteArray::number(i), 'N', 255});
    const QByteArray dbf = tabela.dbf();
    QCOMPARE(qFromLittleEndian<quint16>(dbf.constData() + 10), quint16(65535));
    const Bioma::Leitura r = Bioma::lerBytes(m.shp(), dbf, kPerto);
    QCOMPARE(r.registrosLidos, nulos + 1);
    // The table cannot name the record: it is left out as damaged, never named from elsewhere.
    QCOMPARE(r.feicoes.size(), 0);
    // Only Cerrado counts as damaged. The 40000 records without geometry have no row in this
    // one-row table either, but they need no name.
    QCOMPARE(r.registrosDanificados, 1);
}

void TstBiomaLeitor::registrosDanificados_data()
{
    QTest::addColumn<QByteArray>("shp");
    QTest::addColumn<QByteArray>("dbf");
    QTest::addColumn<QStringList>("nomes");
    QTest::addColumn<int>("danificados");
    const Mapa m = ShpFixture::descrito(QString::fromUtf8(kTres));
    const QByteArray shp = m.shp(), dbf = m.dbf();
    // Offsets of the second and third record headers: the 100-byte file header, then 8 bytes plus
    // the content for each record before. The rows below patch or cut the map at these places.
    const qsizetype segundo = 100 + 8 + ShpFixture::detail::conteudo(m.registros[0]).size();
    const qsizetype terceiro = segundo + 8 + ShpFixture::detail::conteudo(m.registros[1]).size();
    const QStringList tres{"Cerrado", "Mata Atlântica", "Pantanal"};
    QTest::newRow("whole") << shp << dbf << tres << 0;
    // An empty table means that there is none. The cut record itself is the only loss that can be
    // seen, so the count is 1 and the names are numbers.
    QTest::newRow("no table: nothing to count lost records by")
        << shp.left(shp.size() - 10) << QByteArray() << QStringList{"Bioma 1", "Bioma 2"} << 1;
    // The cut falls between two records and leaves no loose bytes behind. Only the table's three
    // rows against two records read show that one is gone.
    QTest::newRow("cut at the third record's start") << shp.left(terceiro) << dbf
                                                     << QStringList{"Cerrado", "Mata Atlântica"} << 1;
    QTest::newRow("cut in the second record: the table counts two lost")
        << shp.left(segundo + 30) << dbf << QStringList{"Cerrado"} << 2;
    QByteArray longo = shp;
    // Six words more make the first record 12 bytes longer, so it swallows the start of the
    // second. Its own ring is still read, but the next header is then taken from the wrong place
    // and the walk ends. Three rows less one record read give 2 lost.
    qToBigEndian(qFromBigEndian<qint32>(shp.constData() + 104) + 6, longo.data() + 104);
    QTest::newRow("an over-long first record") << longo << dbf << QStringList{"Cerrado"} << 2;
    QByteArray zero = shp;
    // The first four bytes of a record header are its number, counted from 1 by the format. Some
    // 0-based numbering must not be taken for damage, so the numbers become 0, 1 and 2 here and
    // all three names still stand.
    for (qsizetype off : {qsizetype(100), segundo, terceiro})
        qToBigEndian(qFromBigEndian<qint32>(shp.constData() + off) - 1, zero.data() + off);
    QTest::newRow("records numbered from 0") << zero << dbf << tres << 0;
    QByteArray contagem = shp;
    // The record holds 44 + 4 + 4 × 16 = 112 bytes. Five points would need 128, so the last one
    // would be read from the header of the third record.
    qToLittleEndian(qint32(5), contagem.data() + segundo + 8 + 40);
    QTest::newRow("more points than the record holds") << contagem << dbf << QStringList{"Cerrado", "Pantanal"} << 1;
    QByteArray primeiro = shp;
    // With the first part starting at point 1, point 0 would belong to no part. The index table
    // cannot be trusted, so the whole record is left out.
    qToLittleEndian(qint32(1), primeiro.data() + segundo + 8 + 44);
    QTest::newRow("a first part not at point 0") << primeiro << dbf << QStringList{"Cerrado", "Pantanal"} << 1;
    QByteArray semColuna = dbf;
    qToLittleEndian(quint16(62), semColuna.data() + 10);  // the record one byte short of its columns
    QTest::newRow("a table header that does not add up") << shp << semColuna << QStringList() << 3;
    // Forty bytes are less than one 63-byte row, so only the last row is incomplete and only
    // Pantanal loses its name.
    QTest::newRow("a table shorter than the map") << shp << dbf.left(dbf.size() - 40) << QStringList{"Cerrado", "Mata Atlântica"} << 1;
    // Two bytes are not an empty table. A table that is present but unreadable must not fall back
    // to numbered names as a missing one does: each record is left out and counted.
    QTest::newRow("a table too short for its header") << shp << QByteArray("\x03\x77") << QStringList() << 3;
}

// A damaged map reads what can be trusted and counts what it left out.
void TstBiomaLeitor::registrosDanificados()
{
    QFETCH(QByteArray, shp);
    QFETCH(QByteArray, dbf);
    QFETCH(QStringList, nomes);
    QFETCH(int, danificados);
    const Bioma::Leitura r = Bioma::lerBytes(shp, dbf, kPerto);
    QVERIFY2(r.mensagemErro.isEmpty(), qPrintable(r.mensagemErro));
    // The fetched variable hides the helper function of the same name, so the helper is called
    // through the global scope.
    QCOMPARE(::nomes(r), nomes);
    QCOMPARE(r.registrosDanificados, danificados);
    // A record left out whole is not counted a second time through its parts. The two counters
    // stay separate.
    QCOMPARE(r.partesDanificadas, 0);
}

void TstBiomaLeitor::indicesDePartes_data()
{
    QTest::addColumn<QVector<qint32>>("indices");
    QTest::addColumn<int>("aneis");  // -1: the record is left out as damaged
    QTest::newRow("in order") << QVector<qint32>{0, 4, 8} << 3;
    QTest::newRow("beyond the points") << QVector<qint32>{0, 1000000, 8} << -1;
    QTest::newRow("negative") << QVector<qint32>{0, 4, -8} << -1;
    QTest::newRow("repeated") << QVector<qint32>{0, 4, 4} << -1;
    QTest::newRow("backwards") << QVector<qint32>{0, 8, 4} << -1;
    // The three squares have 12 points, numbered 0 to 11. An index of 12 equals their count, so
    // the last part would start just past the end and be empty.
    QTest::newRow("last at the last point") << QVector<qint32>{0, 4, 12} << -1;
}

// A part index table out of order would run pieces of several rings together: the record
// is left out whole, and counted.
void TstBiomaLeitor::indicesDePartes()
{
    QFETCH(QVector<qint32>, indices);
    QFETCH(int, aneis);
    // All three rings lie within the rectangle and none is flat, so a ring missing from the result
    // can only be due to the indices.
    Mapa m = ShpFixture::descrito(QStringLiteral(
        "Cerrado: -50.4 -20.4, -50.0 -20.4, -50.0 -20.0, -50.4 -20.0 | -50.3 -20.3, -50.2 -20.3, -50.2 -20.2, "
        "-50.3 -20.2 | -50.1 -20.1, -50.05 -20.1, -50.05 -20.05, -50.1 -20.05"));
    QByteArray shp = m.shp();
    for (int k = 0; k < 3; ++k)
        qToLittleEndian(indices[k], shp.data() + 100 + 8 + 44 + 4 * k);
    const Bioma::Leitura r = Bioma::lerBytes(shp, m.dbf(), kPerto);
    QCOMPARE(r.feicoes.size(), aneis < 0 ? 0 : 1);
    QCOMPARE(r.registrosDanificados, aneis < 0 ? 1 : 0);
    if (aneis >= 0)
        QCOMPARE(r.feicoes[0].aneis.size(), aneis);
}

// Only the map's entries are decoded: a damaged entry beside them does not matter, while the
// whole-archive reader refuses the same archive.
void TstBiomaLeitor::zip()
{
    const Mapa m = ShpFixture::descrito(QString::fromUtf8(kTres));
    QTemporaryDir dir;
    const QString caminho = dir.filePath(QStringLiteral("Biomas_250mil_2019.zip"));
    const QByteArray leiame = "Limites dos biomas, leia antes de usar.";
    // The decoy table in "outra" has the right file name and comes first, so matching by file name
    // alone would pick it. The right one agrees in its whole path, ignoring case.
    QVERIFY(OdsWriter::writeZip(caminho,
                                {{QStringLiteral("pasta/bioma_2021.shp"), m.shp()},
                                 {QStringLiteral("pasta/bioma_2021.shx"), m.shx()},
                                 {QStringLiteral("outra/bioma_2021.dbf"), "nada"},
                                 {QStringLiteral("PASTA/BIOMA_2021.DBF"), m.dbf()},
                                 {QStringLiteral("pasta/leiame.txt"), leiame}},
                                nullptr));
    QFile f(caminho);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // The search works on the archive's raw bytes, so it relies on the writer storing this text
    // uncompressed. The check that follows fails if that ever changes.
    const qsizetype em = bytes.indexOf(leiame);
    QVERIFY(em > 0);
    // One changed letter keeps every length and offset right and leaves only the entry's checksum
    // wrong, so the archive's structure can still be walked.
    bytes[em] = 'l';
    QVERIFY(f.seek(0));
    QCOMPARE(f.write(bytes), bytes.size());
    f.close();
    QString erro;
    QVERIFY(ZipRead::all(bytes, &erro).isEmpty());
    QVERIFY(!erro.isEmpty());

    const Bioma::Leitura r = Bioma::lerArquivo(caminho, kPerto);
    QVERIFY2(r.mensagemErro.isEmpty(), qPrintable(r.mensagemErro));
    QCOMPARE(r.arquivo, QStringLiteral("Biomas_250mil_2019.zip › bioma_2021.shp"));
    QCOMPARE(nomes(r), (QStringList{"Cerrado", "Mata Atlântica", "Pantanal"}));
    // Both names hold a year, 2019 for the archive and 2021 for the entry, and the entry's comes
    // later in the text.
    QCOMPARE(r.ano, 2021);

    // The map's own table damaged is a damaged download, said so.
    QByteArray ruim = bytes;
    const qsizetype tabela = ruim.indexOf(m.dbf());
    QVERIFY(tabela > 0);
    // XOR with a nonzero value changes the byte whatever it held, so the table no longer matches
    // its checksum.
    ruim[tabela + 40] = char(ruim[tabela + 40] ^ 0x55);
    const QString outro = dir.filePath(QStringLiteral("ruim.zip"));
    QVERIFY(gravar(outro, ruim));
    const Bioma::Leitura d = Bioma::lerArquivo(outro, kPerto);
    QVERIFY(!d.mensagemErro.isEmpty());
    // A damaged table inside an archive stops the read. The biomes are not returned under numbers
    // as they would be with no table at all.
    QVERIFY(d.feicoes.isEmpty());
}

void TstBiomaLeitor::zipVariosShp_data()
{
    QTest::addColumn<QStringList>("entradas");
    QTest::addColumn<QString>("escolhida");
    QTest::newRow("coastal system first") << QStringList{"Sistema_Costeiro_Marinho.shp", "lm_bioma_250.shp"}
                                          << "lm_bioma_250.shp";
    // The folder name contains "Biomas" for both entries, so a search over the whole path would
    // stop at the coastal map. Only the file name may decide.
    QTest::newRow("combined name is skipped")
        << QStringList{"Biomas_e_Sistema_Costeiro-Marinho/costeiro_marinho.shp",
                       "Biomas_e_Sistema_Costeiro-Marinho/lm_bioma_250.shp"}
        << "lm_bioma_250.shp";
    QTest::newRow("accented, upper case") << QStringList{"limites.SHP", "BIÓMAS.SHP"} << "BIÓMAS.SHP";
    QTest::newRow("none named: the first") << QStringList{"marinho.shp", "limites.shp"} << "marinho.shp";
}

void TstBiomaLeitor::zipVariosShp()
{
    QFETCH(QStringList, entradas);
    QFETCH(QString, escolhida);
    const Mapa m = ShpFixture::descrito(QString::fromUtf8(kTres));
    // This map lies inside the rectangle as well, so picking it by mistake would give the name
    // "Marinho" and not an empty result that might look like filtering.
    Mapa outro = ShpFixture::descrito(QStringLiteral("Marinho: -50.4 -20.4, -50.0 -20.4, -50.0 -20.0"));
    ZipContents conteudo;
    for (const QString& e : entradas) {
        // The expected value is a file name without its folder, so the end of the entry's path is
        // compared.
        const bool certo = e.endsWith(escolhida);
        conteudo.append({e, certo ? m.shp() : outro.shp()});
        conteudo.append({e.chopped(4) + QStringLiteral(".dbf"), certo ? m.dbf() : outro.dbf()});
    }
    QTemporaryDir dir;
    const QString caminho = dir.filePath(QStringLiteral("biomas.zip"));
    QVERIFY(OdsWriter::writeZip(caminho, conteudo, nullptr));
    const Bioma::Leitura r = Bioma::lerArquivo(caminho, kPerto);
    QVERIFY(r.mensagemErro.isEmpty());
    QCOMPARE(r.arquivo, QStringLiteral("biomas.zip › ") + escolhida);
    QCOMPARE(nomes(r), (QStringList{"Cerrado", "Mata Atlântica", "Pantanal"}));
}

// OGR writes a map of convex parts with holes, multi-part records, a record without geometry
// and accented UTF-8 names, zipped by Python's zipfile with deflate; OGR's own reading
// gives the names and, per record, the rings that overlap the rectangle.
void TstBiomaLeitor::contraOgr()
{
    QTemporaryDir dir;
    // Smaller than the area the script scatters its parts over, which reaches 0.4 beyond each
    // side, so there are rings inside, outside and across the edges.
    const QRectF rect(-50.3, -20.3, 0.6, 0.6);
    // The fixed seed makes each run draw the same numbers. Records 5, 22, 39 and 56 get no
    // geometry. Points sorted by angle on an ellipse make each ring convex. In the second half
    // each ring, hole or outline, is intersected with the rectangle as a polygon of its own,
    // because the reader returns rings in a flat list. An area above 1e-12 is asked for so that a
    // ring that merely touches the edge does not count.
    const char* const codigo = R"PY(
import json, math, random, sys, zipfile, os
from osgeo import ogr, osr
ogr.UseExceptions()
pasta, x0, y0, w, h = sys.argv[1], *map(float, sys.argv[2:6])
rnd = random.Random(24)
nomes = ['Amazônia', 'Mata Atlântica', 'Caatinga', 'Cerrado', 'Pantanal', 'Pampa', 'Área de Transição']
def anel(cx, cy, rx, ry, n, sentido):
    a = sorted(rnd.uniform(0, 2 * math.pi) for _ in range(n))
    if sentido < 0: a.reverse()
    r = ogr.Geometry(ogr.wkbLinearRing)
    for t in a: r.AddPoint_2D(cx + rx * math.cos(t), cy + ry * math.sin(t))
    r.CloseRings()
    return r
srs = osr.SpatialReference(); srs.ImportFromEPSG(4674)
ds = ogr.GetDriverByName('ESRI Shapefile').CreateDataSource(os.path.join(pasta, 'lm_bioma_250.shp'))
lyr = ds.CreateLayer('lm_bioma_250', srs, ogr.wkbPolygon, options=['ENCODING=UTF-8'])
lyr.CreateField(ogr.FieldDefn('CD_BIOMA', ogr.OFTInteger))
f = ogr.FieldDefn('Bioma', ogr.OFTString); f.SetWidth(60); lyr.CreateField(f)
for i in range(60):
    ft = ogr.Feature(lyr.GetLayerDefn()); ft.SetField('CD_BIOMA', i); ft.SetField('Bioma', rnd.choice(nomes))
    if i % 17 != 5:
        mp = ogr.Geometry(ogr.wkbMultiPolygon)
        for k in range(rnd.choice([1, 1, 2, 3])):
            cx, cy = rnd.uniform(x0 - 0.4, x0 + w + 0.4), rnd.uniform(y0 - 0.4, y0 + h + 0.4)
            rx, ry = rnd.uniform(0.02, 0.4), rnd.uniform(0.02, 0.4)
            p = ogr.Geometry(ogr.wkbPolygon); p.AddGeometry(anel(cx, cy, rx, ry, rnd.randint(3, 14), -1))
            if rnd.random() < 0.5: p.AddGeometry(anel(cx, cy, rx * 0.4, ry * 0.4, rnd.randint(3, 9), 1))
            mp.AddGeometry(p)
        ft.SetGeometry(mp)
    lyr.CreateFeature(ft)
ds = None
with zipfile.ZipFile(os.path.join(pasta, 'biomas.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
    for ext in ('shp', 'shx', 'dbf', 'prj', 'cpg'):
        z.write(os.path.join(pasta, 'lm_bioma_250.' + ext), 'lm_bioma_250/lm_bioma_250.' + ext)
ret = ogr.CreateGeometryFromWkt('POLYGON((%r %r,%r %r,%r %r,%r %r,%r %r))' % (x0, y0, x0 + w, y0, x0 + w, y0 + h, x0, y0 + h, x0, y0))
ds = ogr.Open(os.path.join(pasta, 'lm_bioma_250.shp'))
lyr = ds.GetLayer(0)
saida = {'registros': lyr.GetFeatureCount(), 'feicoes': []}
for ft in lyr:
    g = ft.GetGeometryRef()
    if g is None: continue
    polys = [g.GetGeometryRef(i) for i in range(g.GetGeometryCount())] if g.GetGeometryType() == ogr.wkbMultiPolygon else [g]
    k = 0
    for p in polys:
        for j in range(p.GetGeometryCount()):
            so = ogr.Geometry(ogr.wkbPolygon); so.AddGeometry(p.GetGeometryRef(j))
            if so.Intersection(ret).GetArea() > 1e-12: k += 1
    if k: saida['feicoes'].append({'nome': ft.GetField('Bioma'), 'aneis': k})
print(json.dumps(saida))
)PY";
    // QString::number writes six significant digits by default, enough for these values. A
    // rectangle with more digits would reach the script rounded, and the two sides would then
    // filter by different edges.
    const auto run = TestTools::runPython(QString::fromUtf8(codigo),
                                          {dir.path(), QString::number(rect.x()), QString::number(rect.y()),
                                           QString::number(rect.width()), QString::number(rect.height())});
    QVERIFY2(run.ok(), run.err.constData());
    const QJsonObject ogr = QJsonDocument::fromJson(run.out).object();
    const QJsonArray esperadas = ogr.value(QLatin1String("feicoes")).toArray();
    // Guards against an empty comparison: if the script found next to nothing, the loops below
    // would pass without checking anything.
    QVERIFY(esperadas.size() >= 10);

    // The same map is read loose and from the deflated archive, and both have to agree with OGR.
    for (const QString& arquivo : {QStringLiteral("lm_bioma_250.shp"), QStringLiteral("biomas.zip")}) {
        const Bioma::Leitura r = Bioma::lerArquivo(dir.filePath(arquivo), rect);
        QVERIFY2(r.mensagemErro.isEmpty(), qPrintable(r.mensagemErro));
        // OGR's count includes the records without geometry, so this also checks that the reader
        // counts what it passes over.
        QCOMPARE(r.registrosLidos, ogr.value(QLatin1String("registros")).toInt());
        QCOMPARE(r.campo, QStringLiteral("Bioma"));
        QCOMPARE(r.feicoes.size(), esperadas.size());
        for (int i = 0; i < esperadas.size(); ++i) {
            const QJsonObject e = esperadas[i].toObject();
            QCOMPARE(r.feicoes[i].nome, e.value(QLatin1String("nome")).toString());
            QCOMPARE(r.feicoes[i].aneis.size(), e.value(QLatin1String("aneis")).toInt());
            for (const Anel& a : r.feicoes[i].aneis)
                for (const QPointF& p : a)
                    QVERIFY(rect.adjusted(-1e-12, -1e-12, 1e-12, 1e-12).contains(p));
        }
    }
}

void TstBiomaLeitor::partesDanificadas_data()
{
    QTest::addColumn<QString>("cerrado");
    QTest::addColumn<int>("aneisCerrado");
    QTest::addColumn<int>("danificadas");
    QTest::addColumn<bool>("caixaNaN");  // the record's box written as NaN, as a damaged writer may
    const QString quadrado = QStringLiteral("-50.4 -20.4, -50.0 -20.4, -50.0 -20.0, -50.4 -20.0");
    QTest::newRow("intacto") << quadrado << 1 << 0 << false;
    QTest::newRow("NaN numa segunda parte") << quadrado + " | -50.3 -20.3, nan -20.3, -50.2 -20.2" << 1 << 1 << false;
    QTest::newRow("infinito") << quadrado + " | -50.3 -20.3, -50.2 inf, -50.2 -20.2" << 1 << 1 << false;
    // 1e308 is a finite number, so a test for NaN and infinity alone lets it through. The degree
    // range has to reject it, as it does the latitude of -95 in the next row.
    QTest::newRow("1e308") << quadrado + " | -50.3 -20.3, 1e308 -20.3, -50.2 -20.2" << 1 << 1 << false;
    QTest::newRow("latitude além de 90") << quadrado + " | -50.3 -20.3, -50.2 -95, -50.2 -20.2" << 1 << 1 << false;
    // With its only part dropped, Cerrado gives no feature. The record is still counted as read
    // and the loss appears among the damaged parts.
    QTest::newRow("a única parte") << "-50.3 -20.3, nan nan, -50.2 -20.2, -50.3 -20.1" << 0 << 1 << false;
    // Every comparison with NaN is false, so a box test may either keep or drop such a record
    // depending on how it is written. This row requires that the record is kept and its parts are
    // judged by their own points.
    QTest::newRow("caixa do registro NaN") << quadrado + " | -50.3 -20.3, nan -20.3, -50.2 -20.2" << 1 << 1 << true;
}

// A corrupt map: a part with a point that is not finite, or not in degrees, is dropped as
// other damaged parts are, and counted so that the window can say the map is damaged; the
// rest of the map reads as before.
void TstBiomaLeitor::partesDanificadas()
{
    QFETCH(QString, cerrado);
    QFETCH(int, aneisCerrado);
    QFETCH(int, danificadas);
    QFETCH(bool, caixaNaN);
    Mapa m = ShpFixture::descrito(QString::fromUtf8(kTres));
    m.registros[0].partes.clear();
    for (const QString& parte : cerrado.split(QLatin1Char('|')))
        m.registros[0].partes.append(ShpFixture::pontos(parte));
    // Set by hand to the extent of the three squares, so that the header stays in degrees whatever
    // points the row puts into the first record.
    m.caixa = QRectF(-50.4, -20.4, 0.8, 0.8);
    QByteArray shp = m.shp();
    if (caixaNaN) {
        const double nan = qQNaN();
        // The box follows the 100-byte file header, the 8-byte record header and the 4-byte shape
        // type. Its first double is the least x.
        std::memcpy(shp.data() + 100 + 8 + 4, &nan, sizeof nan);  // the first record's least x
    }
    const Bioma::Leitura r = Bioma::lerBytes(shp, m.dbf(), kPerto);
    QVERIFY(r.mensagemErro.isEmpty());
    QCOMPARE(r.registrosLidos, 3);
    QCOMPARE(r.partesDanificadas, danificadas);
    // Names are compared as well as counts: a dropped first record must not shift the table's
    // rows, so the second one has to remain "Mata Atlântica".
    QCOMPARE(nomes(r), aneisCerrado > 0 ? (QStringList{"Cerrado", "Mata Atlântica", "Pantanal"})
                                        : (QStringList{"Mata Atlântica", "Pantanal"}));
    if (aneisCerrado > 0)
        QCOMPARE(r.feicoes[0].aneis.size(), aneisCerrado);
    // Checks the outcome itself: whatever was counted, no coordinate that reaches the caller may
    // be NaN or infinite.
    for (const Bioma::Feicao& f : r.feicoes)
        for (const Bioma::Anel& anel : f.aneis)
            for (const QPointF& p : anel)
                QVERIFY(std::isfinite(p.x()) && std::isfinite(p.y()));
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstBiomaLeitor)
#include "tst_biomaleitor.moc"

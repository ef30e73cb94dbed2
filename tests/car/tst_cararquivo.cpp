// The registry archive reader: the unit tables, the ring rule and the geometry kinds, the one-
// ring form of polygons with holes (areas against GEOS through OGR), and archives written by
// Python's zipfile, good and bad, with the reader's peak memory measured where Linux shows it.
#include "car/CarArquivo.h"
#include "TestTools.h"
#include "formats/Geometria.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using CarArquivo::Anel;
using CarArquivo::detail::Registro;

namespace {

// A property in the Paraíba valley, São Paulo: UTM 23S around E 500000, N 7400000.
constexpr double L0 = -45.0;
// Points are QPointF with the longitude in x and the latitude in y, both in degrees; the rings
// below are built around this pair, so x - 0.01 lies about a kilometre to the west.
constexpr double P0 = -23.5;

// The expected texts are compared whole with Arquivo::mensagemErro, so a change of one space or
// accent in the reader's wording has to be made here too. They hold UTF-8 and must be decoded as
// such before the comparison.
const char* kNaoZip = "O arquivo não é um .ret ou .car do CAR (não abriu como ZIP).";
// Expected when no entry is accepted as the main document. The reader then reports no state and no
// entry name, which is how these rows differ from the ones that end in the next text.
const char* kSemDesenhosDoImovel = "Não encontrei os desenhos do imóvel no arquivo. Envie este arquivo para o suporte "
                                   "da Lunobra conferir o formato do estado.";
// Expected when a main document was found but not one of its features is usable, so the state and
// the entry name are already filled in.
const char* kSemDesenhos = "O arquivo não tem desenhos.";
// The entry name is part of this text and not a placeholder: the row that expects it has to call
// its encrypted entry recibo.json.
const char* kCriptografada = "A entrada recibo.json do arquivo está criptografada (protegida por senha) e não pode "
                             "ser lida. Use o arquivo como o CAR o entrega, sem senha.";
const char* kCrc = "O arquivo está danificado: a entrada %1 não confere com o seu CRC-32 (o conteúdo foi alterado ou "
                   "cortado). Confira se o arquivo foi copiado por inteiro.";
const char* kZip64 = "O arquivo está no formato ZIP64, que o Importar CAR não lê (os .ret e .car do CAR são ZIP "
                     "comuns). Envie este arquivo para o suporte da Lunobra conferir o formato do estado.";
// Two successive arg calls fill this: the entry name goes into %1, then the character position
// into %2.
const char* kForaDoAlcance = "A entrada %1 do arquivo tem um número fora do alcance dos números que o programa lê "
                             "(como 1e400), perto do caractere %2, e os desenhos do imóvel não puderam ser lidos. "
                             "Envie este arquivo para o suporte da Lunobra conferir o formato do estado.";
const char* kForaDeGraus = "Os desenhos do arquivo não estão em longitude e latitude: a %1 tem coordenadas fora de "
                           "-180 a 180 e -90 a 90 graus. Envie este arquivo para o suporte da Lunobra conferir o "
                           "formato do estado.";
const char* kSemNumero = "A %1 tem uma posição sem longitude e latitude em números (um texto, um nulo ou uma posição "
                         "vazia). Envie este arquivo para o suporte da Lunobra conferir o formato do estado.";

// Fills a message template with the feature at fault. The inner text is built first and then
// replaces the template's %1: n = 2 and tema "RIO" give "2ª feição do arquivo (RIO)". n counts
// from 1, in the order of the features in the file.
QString naFeicao(const char* modelo, int n, const char* tema)
{
    return QString::fromUtf8(modelo).arg(QString::fromUtf8("%1ª feição do arquivo (%2)").arg(n).arg(tema));
}

// A square of half side r; counter-clockwise or clockwise, closed or open.
Anel quadrado(double cx, double cy, double r, bool antiHorario, bool fechado = true)
{
    // Lower left, lower right, upper right, upper left: counter-clockwise with y pointing north.
    Anel a {{cx - r, cy - r}, {cx + r, cy - r}, {cx + r, cy + r}, {cx - r, cy + r}};
    // The reversal comes before the closing, so a clockwise square starts at its upper left corner
    // and a counter-clockwise one at its lower left. The tests compare vertices in order, so the
    // two are not interchangeable with a ring turned by invertido.
    if (!antiHorario)
        std::reverse(a.begin(), a.end());
    if (fechado)
        a.append(a.first());
    return a;
}

// Turns a ring after it was closed. A closed ring keeps its start: LL LR UR UL LL becomes LL UL UR
// LR LL, whereas quadrado's own clockwise ring starts at UL.
Anel invertido(Anel a)
{
    std::reverse(a.begin(), a.end());
    return a;
}

QJsonArray posicoes(const Anel& a)
{
    QJsonArray out;
    for (const QPointF& p : a)
        out.append(QJsonArray {p.x(), p.y()});
    return out;
}

// Writes the rings as they are given, without closing, turning or dropping them, so that tests can
// hand the reader open, wrongly oriented or too short rings. An empty list gives an empty
// coordinates array.
QJsonObject poligono(const QVector<Anel>& aneis)
{
    QJsonArray rings;
    for (const Anel& a : aneis)
        rings.append(posicoes(a));
    return QJsonObject {{"type", "Polygon"}, {"coordinates", rings}};
}

QJsonObject multiPoligono(const QVector<QVector<Anel>>& membros)
{
    QJsonArray coords;
    // A member's coordinates are those of a Polygon, so they are taken from poligono and appended
    // as one nested array.
    for (const QVector<Anel>& m : membros)
        coords.append(poligono(m).value("coordinates"));
    return QJsonObject {{"type", "MultiPolygon"}, {"coordinates", coords}};
}

// A syntax error in the text gives an empty object and no message, so a mistyped literal shows up
// as a geometry without a type.
QJsonObject geometria(const char* json) { return QJsonDocument::fromJson(json).object(); }

QJsonObject feicao(const QString& tipo, const QJsonObject& geo, double area = 0)
{
    QJsonObject f {{"tipo", tipo}, {"geoJson", geo}};
    // Area 0 leaves the field out altogether; tests use this to check that a feature without an
    // area is read as 0.
    if (area != 0)
        f.insert("area", area);
    return f;
}

// Builds the main document's text. The compact form matters: arquivos_data inserts a field right
// after the opening brace and expects an exact character position, which indentation would shift.
// The default municipality code starts with 35, São Paulo, and yields the state where the entry's
// name does not give one.
QString documento(const QJsonArray& geo, int codigo = 3550308)
{
    const QJsonObject d {
        {"imovel", QJsonObject {{"nome", QString::fromUtf8("Sítio Boa Vista")}, {"codigoMunicipio", codigo}}},
        {"geo", geo}};
    return QString::fromUtf8(QJsonDocument(d).toJson(QJsonDocument::Compact));
}

// One archive entry as make_zip.py takes it. The method is a word the script understands: the rows
// use "deflated", "stored" and "bzip2".
QJsonObject entrada(const QString& nome, const QString& texto, const QString& metodo = "deflated")
{
    return QJsonObject {{"name", nome}, {"text", texto}, {"method", metodo}};
}

// A complete SP property: perimeter with a hole, springs, a stream.
QJsonArray geoSimples()
{
    // The order, the first area and the missing second area are checked one by one in arquivos,
    // and many rows count these three features. The outer ring is counter-clockwise and the hole
    // clockwise, the reverse of what the ring rule produces.
    return QJsonArray {
        feicao("AREA_IMOVEL", poligono({quadrado(L0, P0, 0.01, true), quadrado(L0, P0, 0.002, false)}), 12.5),
        feicao("NASCENTE_OLHO",
            geometria("{\"type\":\"MultiPoint\",\"coordinates\":[[-45.001,-23.501],"
                      "[-45.002,-23.502],[-45.003,-23.503]]}")),
        feicao("RIO_ATE_10_METROS",
            geometria("{\"type\":\"LineString\",\"coordinates\":[[-45.009,-23.5],"
                      "[-45.0,-23.505],[-44.991,-23.5]]}")),
    };
}

// Writes every archive with one run of Python's zipfile and returns their bytes, in order.
QList<QByteArray> zipsDe(const QList<QJsonObject>& planos)
{
    // The directory is deleted on return, so the archives are handed back as bytes and not as
    // paths.
    QTemporaryDir dir;
    QJsonArray lista;
    for (const QJsonObject& p : planos)
        lista.append(p);
    const TestTools::ToolRun r = TestTools::runTool(
        TestTools::python(), {TestTools::dataPath("make_zip.py"), dir.path()}, QJsonDocument(lista).toJson());
    // A failed run is no more than a warning here, because this helper is not a test and cannot
    // fail one. The archives that were not written come back as empty arrays, and the tests refuse
    // those.
    if (!r.ok())
        qWarning().noquote() << r.err;
    QList<QByteArray> out;
    for (int i = 0; i < planos.size(); ++i) {
        // The script names the archives by their position in the list, which keeps the result in
        // step with planos. A file that does not open still takes its place, so later archives do
        // not move up.
        QFile f(dir.filePath(QStringLiteral("%1.zip").arg(i)));
        out << (f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
    }
    return out;
}

// Data rows whose first value is an archive layout: collected first, so that all archives are
// written by one Python run, then handed to Qt Test with the archive's bytes in its place.
class Linhas {
public:
    // Starts a row, and has to come before the values: they are appended to the last list, which
    // does not exist until then. The tag is kept as a bare pointer until emitir, so it must point
    // to text that lives that long, such as a literal.
    Linhas& nova(const char* tag)
    {
        tags_ << tag;
        valores_.append(QVariantList {});
        return *this;
    }
    // Takes the row's archive plan. There must be exactly one per row, since emitir pairs plans
    // and tags by index; a missing or second plan would give the following rows the wrong archive.
    Linhas& operator<<(const QJsonObject& plano)
    {
        planos_ << plano;
        return *this;
    }
    // A string literal fits the template below equally well, as a char array, and the non-template
    // overload wins that tie. Literals are thus stored as QString, decoded from UTF-8, and not as
    // arrays of char.
    Linhas& operator<<(const char* texto) { return *this << QString::fromUtf8(texto); }
    template <typename T> Linhas& operator<<(const T& valor)
    {
        valores_.last() << QVariant::fromValue(valor);
        return *this;
    }
    // Each row: its archive's bytes, then its other values as strings and ints, in order.
    void emitir()
    {
        // Runs Python once for the collected plans, then creates the rows. It must be the last
        // step of a _data function: rows added to this object afterwards would not reach Qt Test,
        // and the columns must already exist with the archive's bytes first.
        const QList<QByteArray> zips = zipsDe(planos_);
        for (int i = 0; i < tags_.size(); ++i) {
            QTestData& row = QTest::newRow(tags_[i]) << zips[i];
            for (const QVariant& v : valores_[i]) {
                // Qt Test checks a value's type against its column, so ints have to go in as int.
                // Whatever is not an int is turned into a string, so a column of another type
                // needs a branch of its own here.
                if (v.typeId() == QMetaType::Int)
                    row << v.toInt();
                else
                    row << v.toString();
            }
        }
    }

private:
    // The three lists run in parallel: index i is the same row in each of them.
    QList<const char*> tags_;
    QList<QJsonObject> planos_;
    QList<QVariantList> valores_;
};

// An archive of these entries in this order, which matters because the reader goes through them in
// turn. Rows that need a damaged archive insert further keys into the object returned, such as
// truncate or badCrc's counterpart for the whole file, countPlus.
QJsonObject plano(const QJsonArray& entradas, bool descritor = false)
{
    return QJsonObject {{"entries", entradas}, {"descriptor", descritor}};
}

// Writes rings as text so that a failed comparison shows the points. Twelve significant digits
// hide rounding in the last bits but not a missing, extra or reordered point. Rings are joined by
// " | ", so an empty second ring leaves a trailing separator, while no rings and one empty ring
// both give an empty text.
QString texto(const QVector<Anel>& aneis)
{
    QStringList out;
    for (const Anel& a : aneis) {
        QStringList pts;
        for (const QPointF& p : a)
            pts << QStringLiteral("(%1 %2)").arg(p.x(), 0, 'g', 12).arg(p.y(), 0, 'g', 12);
        out << pts.join(' ');
    }
    return out.join(" | ");
}

// Resident memory of this process in KiB, as Linux keeps it: the current size and the peak.
#ifdef Q_OS_LINUX
qint64 statusKb(const char* chave)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // The lines look like "VmRSS:   1234 kB"; the number is captured and its unit dropped. A
    // missing key gives -1, which the caller checks before it trusts the difference.
    const QRegularExpression re(QStringLiteral("%1:\\s+(\\d+)").arg(QLatin1String(chave)));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(f.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// Lets the peak start again from the current size; false where the kernel does not allow it.
bool zerarPico()
{
    // Writing 5 to clear_refs sets VmHWM back to the current resident size. The buffered byte is
    // flushed at the latest when f is destroyed on return, before the caller reads the status.
    QFile f("/proc/self/clear_refs");
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}
#endif

}  // namespace

// The tests keep no fields, so each can be run alone. Qt Test finds a test's rows by the name with
// _data added, so the two slots must be renamed together. They run in declaration order:
// memoriaLimitada comes before limites, which keeps the 32 MiB documents of limites out of the
// baseline where the peak cannot be reset.
class TstCarArquivo : public QObject {
    Q_OBJECT

private slots:
    void ufDoCodigoIbge_data();
    void ufDoCodigoIbge();
    void habilitado_data();
    void habilitado();
    void estados();
    void corDoTema_data();
    void corDoTema();
    void aneis_data();
    void aneis();
    void tiposDeGeometria_data();
    void tiposDeGeometria();
    void furosNumAnelSo_data();
    void furosNumAnelSo();
    void camadasEResumo();
    void arquivos_data();
    void arquivos();
    void memoriaLimitada_data();
    void memoriaLimitada();
    void limites_data();
    void limites();
};

void TstCarArquivo::ufDoCodigoIbge_data()
{
    QTest::addColumn<int>("codigo");
    QTest::addColumn<QString>("uf");
    // The full code and the bare state code must agree: the first two digits of 3550308 are 35, as
    // in the next row.
    QTest::newRow("São Paulo municipality") << 3550308 << "SP";
    QTest::newRow("state code 35") << 35 << "SP";
    QTest::newRow("Brasília") << 5300108 << "DF";
    QTest::newRow("first in the table") << 1100015 << "RO";
    QTest::newRow("below 11") << 7 << "";
    QTest::newRow("not a state") << 99 << "";
    QTest::newRow("zero") << 0 << "";
    // A negative code must not pass for its absolute value: 35 is São Paulo, -35 is nothing.
    QTest::newRow("negative") << -35 << "";
    // Its first two digits, 30, lie between Bahia's 29 and Minas Gerais's 31 and belong to no
    // state, so being within the range of codes is not enough.
    QTest::newRow("gap in the codes") << 3012345 << "";
}

void TstCarArquivo::ufDoCodigoIbge()
{
    QFETCH(int, codigo);
    QFETCH(QString, uf);
    QCOMPARE(CarArquivo::ufDoCodigoIbge(codigo), uf);
}

void TstCarArquivo::habilitado_data()
{
    QTest::addColumn<QString>("uf");
    QTest::addColumn<bool>("sim");
    // Case and surrounding blanks are ignored, but the rest must match whole: "SPX" below contains
    // SP and is refused.
    QTest::newRow("lower case with blanks") << " sp " << true;
    QTest::newRow("SP") << "SP" << true;
    QTest::newRow("RJ") << "RJ" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("SP inside a longer text") << "SPX" << false;
}

void TstCarArquivo::habilitado()
{
    QFETCH(QString, uf);
    QFETCH(bool, sim);
    QCOMPARE(CarArquivo::habilitado(uf), sim);
}

void TstCarArquivo::estados()
{
    const QList<CarArquivo::Estado>& e = CarArquivo::estados();
    QCOMPARE(e.size(), 27);
    QStringList siglas;
    QStringList habilitados;
    for (const CarArquivo::Estado& x : e) {
        siglas << x.sigla;
        if (x.habilitado)
            habilitados << x.sigla;
    }
    // The order is that of the states' IBGE codes and not alphabetical. The positions used below
    // depend on it: 2 is AM, 16 is MG, 17 is ES and 19 is SP.
    QCOMPARE(siglas.join(','),
        QStringLiteral("RO,AC,AM,RR,PA,AP,TO,MA,PI,CE,RN,PB,PE,AL,SE,BA,MG,ES,RJ,SP,PR,SC,RS,"
                       "MS,MT,GO,DF"));
    // The flags in the table and the separate list kHabilitados must name the same states, in the
    // same order, so enabling a state means changing both and the expectation on the next line.
    QCOMPARE(habilitados, CarArquivo::kHabilitados);
    QCOMPARE(CarArquivo::kHabilitados, QStringList {"SP"});
    QCOMPARE(e[16].nome, QString::fromUtf8("Minas Gerais"));
    QCOMPARE(e[19].nome, QString::fromUtf8("São Paulo"));
    QCOMPARE(e[2].nome, QString::fromUtf8("Amazonas"));
    QCOMPARE(e[17].nome, QString::fromUtf8("Espírito Santo"));
}

void TstCarArquivo::corDoTema_data()
{
    QTest::addColumn<QString>("tema");
    QTest::addColumn<QColor>("cor");
    const QColor imovel(220, 30, 30), rl(30, 140, 50), app(120, 200, 80), consolidada(200, 160, 60),
        vegetacao(20, 100, 40), agua(30, 110, 220), sede(110, 110, 110), outro(200, 60, 160);
    QTest::newRow("perimeter") << "AREA_IMOVEL" << imovel;
    QTest::newRow("perimeter, longer name") << "AREA_IMOVEL_LIQUIDA" << imovel;
    QTest::newRow("ARL") << "ARL_PROPOSTA" << rl;
    // Names can match several themes, so the order of the checks in corDoTema shows. Here ARL wins
    // over APP and CONSOLIDADA, and further down APP_RESERVA_LEGAL takes the legal reserve's
    // colour although it starts with APP.
    QTest::newRow("ARL before APP and CONSOLIDADA") << "ARL_APP_CONSOLIDADA" << rl;
    QTest::newRow("RESERVA_LEGAL inside") << "AREA_RESERVA_LEGAL" << rl;
    QTest::newRow("APP") << "APP_ESCADINHA" << app;
    QTest::newRow("APP with RESERVA_LEGAL") << "APP_RESERVA_LEGAL" << rl;
    QTest::newRow("CONSOLIDADA") << "AREA_CONSOLIDADA" << consolidada;
    QTest::newRow("VEGETACAO") << "VEGETACAO_NATIVA" << vegetacao;
    // Shares its first letters with RESERVA_LEGAL but is water: a check for RESERVA alone would
    // paint it green.
    QTest::newRow("RESERVATORIO") << "RESERVATORIO_ARTIFICIAL" << agua;
    QTest::newRow("NASCENTE") << "NASCENTE_OLHO" << agua;
    QTest::newRow("RIO") << "RIO_ATE_10_METROS" << agua;
    QTest::newRow("LAGO") << "LAGO_NATURAL" << agua;
    QTest::newRow("CURSO") << "CURSO_DAGUA" << agua;
    QTest::newRow("SEDE") << "SEDE" << sede;
    // Theme names are matched with their case, unlike the state letters in habilitado.
    QTest::newRow("lower-case app") << "app" << outro;
    QTest::newRow("anything else") << "SERVIDAO_ADMINISTRATIVA" << outro;
}

void TstCarArquivo::corDoTema()
{
    QFETCH(QString, tema);
    QFETCH(QColor, cor);
    QCOMPARE(CarArquivo::corDoTema(tema), cor);
    QCOMPARE(CarArquivo::corDoTema(tema).alpha(), 255);
}

// The ring rule: rings of up to two points dropped, every kept ring closed, the first clockwise
// and the others counter-clockwise.
void TstCarArquivo::aneis_data()
{
    QTest::addColumn<QJsonObject>("geo");
    QTest::addColumn<int>("registros");
    QTest::addColumn<QVector<Anel>>("aneis");
    const Anel fora = quadrado(L0, P0, 0.01, false);  // clockwise, closed
    const Anel dentro = quadrado(L0, P0, 0.002, true);  // counter-clockwise, closed
    // The expected start vertex fixes the order of two steps. Closing LL LR UR UL first and then
    // reversing gives LL UL UR LR LL, as expected here; reversing first and closing afterwards
    // would give UL UR LR LL UL.
    QTest::newRow("open counter-clockwise outer ring") << poligono({quadrado(L0, P0, 0.01, true, false)}) << 1
                                                       << QVector<Anel> {invertido(quadrado(L0, P0, 0.01, true, true))};
    QTest::newRow("closed clockwise outer ring kept") << poligono({fora}) << 1 << QVector<Anel> {fora};
    QTest::newRow("clockwise hole turned") << poligono({fora, invertido(dentro)}) << 1 << QVector<Anel> {fora, dentro};
    // The short ring lies between the outer ring and a good hole, so the row also shows that
    // dropping it does not disturb the ring after it.
    QTest::newRow("two-position hole dropped")
        << poligono({fora, Anel {{L0, P0}, {L0 + 0.001, P0}}, dentro}) << 1 << QVector<Anel> {fora, dentro};
    // With no ring left there is no record either, though the geometry is still reported as a
    // polygon.
    QTest::newRow("every ring dropped") << poligono({Anel {{L0, P0}, {L0 + 0.001, P0}}}) << 0 << QVector<Anel> {};
    QTest::newRow("no rings") << poligono({}) << 0 << QVector<Anel> {};
    // Closing within the comparison's tolerance counts as closed: no copy of the first point.
    Anel quaseFechado = quadrado(L0, P0, 0.01, false, false);
    // Moves the x of the last point by about 4.5e-13 degrees, a different double but well inside
    // the tolerance. If the reader took the ring for open it would append a sixth point, which the
    // text comparison shows even though its twelve digits hide the shift itself.
    quaseFechado.append(QPointF(quaseFechado.first().x() * (1 + 1e-14), quaseFechado.first().y()));
    QTest::newRow("closed within the tolerance") << poligono({quaseFechado}) << 1 << QVector<Anel> {quaseFechado};
    // A zero-area first ring counts as counter-clockwise and is reversed.
    const Anel reta {{L0, P0}, {L0 + 0.001, P0}, {L0 + 0.002, P0}, {L0, P0}};
    // The two middle points lie at different distances from the start, so the reversed ring reads
    // differently and the reversal cannot go unnoticed.
    QTest::newRow("zero-area first ring reversed") << poligono({reta}) << 1 << QVector<Anel> {invertido(reta)};
}

void TstCarArquivo::aneis()
{
    QFETCH(QJsonObject, geo);
    QFETCH(int, registros);
    QFETCH(QVector<Anel>, aneis);
    QList<Registro> rs;
    // The type returned is checked for the rows without records too: it tells what the geometry
    // is, not whether something was left of it. The 7.5 is an arbitrary area that must arrive
    // unchanged in the record.
    QCOMPARE(CarArquivo::detail::registros(geo, 7.5, rs), int(CarArquivo::detail::Poligono));
    QCOMPARE(rs.size(), registros);
    if (registros) {
        QCOMPARE(texto(rs.first().aneis), texto(aneis));
        QCOMPARE(rs.first().area, 7.5);
    }
}

void TstCarArquivo::tiposDeGeometria_data()
{
    QTest::addColumn<QByteArray>("geo");
    QTest::addColumn<int>("tipo");
    QTest::addColumn<QStringList>("registros");  // one text per record, its lists separated by " | "
    // The third value, an altitude, is dropped; the LineString row below does the same with its 5.
    QTest::newRow("Point") << QByteArray("{\"type\":\"Point\",\"coordinates\":[-45.1,-23.2,780]}") << 1
                           << QStringList {"(-45.1 -23.2)"};
    // A point with a longitude alone is kept with latitude 0, while a line skips such a position,
    // as the LineString row shows.
    QTest::newRow("Point of one number") << QByteArray("{\"type\":\"Point\",\"coordinates\":[-45.1]}") << 1
                                         << QStringList {"(-45.1 0)"};
    // A MultiPoint becomes one record per point, whereas the parts of a MultiLineString share one
    // record. This is why the summary counts points one by one.
    QTest::newRow("MultiPoint") << QByteArray("{\"type\":\"MultiPoint\",\"coordinates\":[[-45.1,-23.2],[-45.3]]}") << 1
                                << QStringList {"(-45.1 -23.2)", "(-45.3 0)"};
    QTest::newRow("empty MultiPoint") << QByteArray("{\"type\":\"MultiPoint\",\"coordinates\":[]}") << 1
                                      << QStringList {};
    QTest::newRow("LineString, one-number position skipped")
        << QByteArray("{\"type\":\"LineString\",\"coordinates\":[[-45.1,-23.2],[-45.15],[-45.2,-23.3,5]]}") << 3
        << QStringList {"(-45.1 -23.2) (-45.2 -23.3)"};
    QTest::newRow("MultiLineString keeps an empty part")
        << QByteArray("{\"type\":\"MultiLineString\",\"coordinates\":[[[-45.1,-23.2],[-45.2,-23.3]],[]]}") << 3
        << QStringList {"(-45.1 -23.2) (-45.2 -23.3) | "};
    // A list holding one empty text, against the empty list of the empty MultiPoint: here a record
    // exists, so the theme still gets a layer and a line in the summary.
    QTest::newRow("empty MultiLineString: one record without lists")
        << QByteArray("{\"type\":\"MultiLineString\",\"coordinates\":[]}") << 3 << QStringList {""};
    QTest::newRow("GeometryCollection") << QByteArray(
        "{\"type\":\"GeometryCollection\",\"geometries\":[{\"type\":\"Point\",\"coordinates\":[1,2]}]}")
                                        << 0 << QStringList {};
    QTest::newRow("type in lower case") << QByteArray("{\"type\":\"point\",\"coordinates\":[1,2]}") << 0
                                        << QStringList {};
}

void TstCarArquivo::tiposDeGeometria()
{
    QFETCH(QByteArray, geo);
    QFETCH(int, tipo);
    QFETCH(QStringList, registros);
    QList<Registro> rs;
    // The area of 3.0 is passed in so that the check below can show it is not kept: records of
    // points and lines have area 0.
    QCOMPARE(CarArquivo::detail::registros(QJsonDocument::fromJson(geo).object(), 3.0, rs), tipo);
    QStringList got;
    for (const Registro& r : rs) {
        got << texto(r.aneis);
        QCOMPARE(r.area, 0.0);
    }
    QCOMPARE(got, registros);
}

// A polygon with holes is its clockwise outer ring with its counter-clockwise holes beside it
// (the import cuts them in, in metres), whose net area is the polygon's, as GEOS measures it;
// its vertices are the polygon's own.
void TstCarArquivo::furosNumAnelSo_data()
{
    // Each geometry goes in with counter-clockwise outer rings and clockwise holes, so the
    // expected roles also show that both were turned.
    QTest::addColumn<QJsonObject>("geo");
    QTest::addColumn<QString>("papeis");  // ring orientations out of registros
    QTest::addColumn<int>("aneisNaCamada");
    QTest::addColumn<QList<double>>("areasGeos");  // of each member polygon, in square degrees
    // Half side 0.003, so 0.006² = 3.6e-5 square degrees. Its member has 0.02² = 4e-4, which
    // leaves a net area of 3.64e-4; with furoB, 0.008² = 6.4e-5, the second member keeps 3.36e-4.
    const Anel furoA = quadrado(L0 - 0.02, P0, 0.003, false);
    const Anel furoB = quadrado(L0 + 0.02, P0 + 0.001, 0.004, false);
    struct Linha {
        const char* tag;
        QJsonObject geo;
        const char* papeis;
        int aneis;
    };
    const QList<Linha> linhas {
        {"MultiPolygon, a hole in each member",
            multiPoligono({{quadrado(L0 - 0.02, P0, 0.01, true), furoA}, {quadrado(L0 + 0.02, P0, 0.01, true), furoB}}),
            "cw ccw cw ccw", 2},
        {"Polygon with three holes",
            poligono({quadrado(L0, P0, 0.05, true), quadrado(L0 - 0.02, P0, 0.005, false),
                quadrado(L0 + 0.02, P0 + 0.01, 0.004, false), quadrado(L0 + 0.021, P0 - 0.02, 0.006, false)}),
            "cw ccw ccw ccw", 1},
        {"MultiPolygon, holes in the second member only",
            multiPoligono({{quadrado(L0 - 0.1, P0, 0.01, true)}, {quadrado(L0 + 0.02, P0, 0.01, true), furoB}}),
            "cw cw ccw", 2},
    };
    // The geometries go to Python in one array and the areas come back in the same order, which is
    // the link between linhas[i] and areas.at(i).
    QJsonArray geos;
    for (const Linha& l : linhas)
        geos.append(l.geo);
    // A Polygon is wrapped in a list of one, so the script prints a list of areas per geometry
    // whichever kind it is, with one net area per member polygon.
    const TestTools::ToolRun r
        = TestTools::runPython("import sys, json\nfrom osgeo import ogr\n"
                               "out = []\n"
                               "for j in json.load(sys.stdin):\n"
                               "    g = ogr.CreateGeometryFromJson(json.dumps(j))\n"
                               "    parts = [g.GetGeometryRef(i) for i in range(g.GetGeometryCount())] if "
                               "g.GetGeometryType() == ogr.wkbMultiPolygon else [g]\n"
                               "    out.append([p.GetArea() for p in parts])\n"
                               "print(json.dumps(out))",
            {}, QJsonDocument(geos).toJson());
    // Without the areas there is nothing to compare with, so the function stops before it creates
    // a row.
    QVERIFY2(r.ok(), r.err.constData());
    const QJsonArray areas = QJsonDocument::fromJson(r.out).array();
    for (int i = 0; i < linhas.size(); ++i) {
        QList<double> a;
        for (const QJsonValue& v : areas.at(i).toArray())
            a << v.toDouble();
        QTest::newRow(linhas[i].tag) << linhas[i].geo << linhas[i].papeis << linhas[i].aneis << a;
    }
}

// Follows a polygon through both stages. registros lays the rings of every member in one flat
// record, where the orientation tells an outer ring from the holes after it; camadas then groups
// them again, with furos[i] holding the holes of poligonos[i].
void TstCarArquivo::furosNumAnelSo()
{
    QFETCH(QJsonObject, geo);
    QFETCH(QString, papeis);
    QFETCH(int, aneisNaCamada);
    QFETCH(QList<double>, areasGeos);
    QList<Registro> rs;
    QCOMPARE(CarArquivo::detail::registros(geo, 40, rs), int(CarArquivo::detail::Poligono));
    QCOMPARE(rs.size(), 1);
    QStringList sentidos;
    // The signed area is negative for a clockwise ring, so the joined text reads as the sequence
    // of outer rings and holes.
    for (const Anel& a : rs.first().aneis)
        sentidos << (Geometria::signedArea(a) < 0 ? "cw" : "ccw");
    QCOMPARE(sentidos.join(' '), papeis);

    // The structure is filled by hand, without an archive, so this part depends on camadas alone.
    CarArquivo::Arquivo arquivo;
    arquivo.feicoes << CarArquivo::Feicao {"ARL", geo, 40};
    const QList<CarArquivo::Camada> cs = CarArquivo::camadas(arquivo);
    QCOMPARE(cs.size(), 1);
    const QVector<Anel>& aneis = cs.first().poligonos;
    QCOMPARE(aneis.size(), aneisNaCamada);

    QCOMPARE(areasGeos.size(), aneis.size());

    // The vertices are compared as sets of exact doubles. The closing point equals the first and
    // vanishes in a set, so the closed input rings and the open output rings can still match.
    QSet<QPair<double, double>> entrada;
    for (const Anel& a : rs.first().aneis)
        for (const QPointF& p : a)
            entrada.insert({p.x(), p.y()});
    QSet<QPair<double, double>> saida;
    // The two lists must have the same length, even where a polygon has no holes, because the loop
    // reads furos[i] for each polygon.
    QCOMPARE(cs.first().furos.size(), aneis.size());
    for (int i = 0; i < aneis.size(); ++i) {
        const Anel& a = aneis[i];
        QVERIFY2(a.first() != a.last(), "closing vertex dropped");
        QVERIFY2(Geometria::signedArea(a) < 0, "outer ring clockwise");
        // Outer rings are negative and holes positive, so the sign is turned once here and the
        // holes are subtracted as they are.
        double area = -Geometria::signedArea(a);
        for (const Anel& furo : cs.first().furos[i]) {
            QVERIFY2(furo.first() != furo.last(), "closing vertex dropped");
            QVERIFY2(Geometria::signedArea(furo) > 0, "hole counter-clockwise");
            area -= Geometria::signedArea(furo);
            for (const QPointF& p : furo)
                saida.insert({p.x(), p.y()});
        }
        // The areas are around 1e-4 to 1e-2 square degrees, so 1e-15 leaves room for rounding and
        // for nothing else; even the smallest hole, 3.6e-5, would show if it were missed.
        QVERIFY2(std::abs(area - areasGeos[i]) < 1e-15,
            qPrintable(QStringLiteral("polygon %1: %2 against GEOS %3")
                           .arg(i)
                           .arg(area, 0, 'g', 17)
                           .arg(areasGeos[i], 0, 'g', 17)));
        for (const QPointF& p : a)
            saida.insert({p.x(), p.y()});
    }
    // Equality works in both directions: no vertex of the polygon is lost, and none is added, as a
    // cut joining a hole to its outer ring might do.
    QCOMPARE(saida, entrada);
}

void TstCarArquivo::camadasEResumo()
{
    CarArquivo::Arquivo a;
    // Puts features straight into the structure, past the checks ler makes, so geometries without
    // usable content reach camadas and resumir.
    auto f = [&](const char* tipo, const char* geo, double area = 0) {
        a.feicoes << CarArquivo::Feicao {QString::fromUtf8(tipo), geometria(geo), area};
    };
    f("SEDE", "{\"type\":\"Polygon\",\"coordinates\":[[[-45,-23.5],[-45.001,-23.5],[-45.001,-23.501]]]}", 0.2);
    f("RIO", "{\"type\":\"MultiLineString\",\"coordinates\":[]}");
    f("SEDE", "{\"type\":\"Point\",\"coordinates\":[-45.0005,-23.5005]}");
    f("VAZIO", "{\"type\":\"Polygon\",\"coordinates\":[[[-45,-23.5],[-45.1,-23.5]]]}", 9);
    f("OUTRO", "{\"type\":\"GeometryCollection\",\"geometries\":[]}");
    f("SEDE",
        "{\"type\":\"MultiPolygon\",\"coordinates\":[[[[-45.01,-23.51],[-45.011,-23.51],[-45.011,-23.511]]],"
        "[[[-45.02,-23.52],[-45.021,-23.52],[-45.021,-23.521]]]]}",
        0.3);
    f("sede", "{\"type\":\"MultiPoint\",\"coordinates\":[[-45.1,-23.1],[-45.2,-23.2]]}");
    // The second member's outer ring has too few points: its hole has no ring to be cut into and
    // stays a ring of its own, counter-clockwise.
    const Anel furo = quadrado(L0, P0, 0.001, true, false);
    a.feicoes << CarArquivo::Feicao {"ARL",
        multiPoligono(
            {{quadrado(L0 - 0.1, P0, 0.01, false)}, {Anel {{L0, P0}, {L0 + 1, P0}}, quadrado(L0, P0, 0.001, true)}}),
        1};

    const QList<CarArquivo::Camada> cs = CarArquivo::camadas(a);
    QStringList temas;
    for (const CarArquivo::Camada& c : cs)
        temas << c.tema;
    // Layers come in the order in which their themes first appear, and "SEDE" and "sede" stay
    // apart. VAZIO and OUTRO yield no record and so no layer; RIO has a record without lists and
    // keeps an empty one.
    QCOMPARE(temas, (QStringList {"SEDE", "RIO", "sede", "ARL"}));
    // One ring from the Polygon and two from the MultiPolygon that comes four features later: a
    // theme's features are gathered in one layer even when others lie between them.
    QCOMPARE(cs[0].poligonos.size(), 3);
    // The open triangle was closed by the ring rule and loses the closing vertex again.
    QCOMPARE(cs[0].poligonos[0].size(), 3);
    QVERIFY(cs[0].poligonos[0].first() != cs[0].poligonos[0].last());
    QCOMPARE(cs[0].pontos, (QVector<QPointF> {{-45.0005, -23.5005}}));
    QVERIFY(cs[1].linhas.isEmpty() && cs[1].poligonos.isEmpty() && cs[1].pontos.isEmpty());
    QCOMPARE(cs[2].pontos.size(), 2);
    QCOMPARE(texto(cs[3].poligonos), texto({quadrado(L0 - 0.1, P0, 0.01, false, false), furo}));

    QStringList linhas;
    for (const CarArquivo::Tema& t : CarArquivo::resumir(a))
        linhas << QStringLiteral("%1 %2 %3 %4").arg(t.tipo, t.geometria).arg(t.quantidade).arg(t.area);
    // One line per pair of theme and geometry kind, so SEDE has two. It counts records and not
    // rings: the MultiPolygon counts once, which gives 2 with area 0.2 + 0.3 = 0.5 while the layer
    // holds three rings, but the MultiPoint counts as 2 points. The area 9 of VAZIO is nowhere,
    // since that feature has no record.
    QCOMPARE(linhas,
        (QStringList {QString::fromUtf8("SEDE polígono 2 0.5"), "RIO linha 1 0", "SEDE ponto 1 0", "sede ponto 2 0",
            QString::fromUtf8("ARL polígono 1 1")}));
    QCOMPARE(CarArquivo::nomeCamada("AREA_IMOVEL"), QStringLiteral("CAR - AREA_IMOVEL"));
}

void TstCarArquivo::arquivos_data()
{
    QTest::addColumn<QByteArray>("zip");
    Linhas linhas;
    QTest::addColumn<QString>("mensagem");
    QTest::addColumn<QString>("uf");
    QTest::addColumn<QString>("ufArquivo");
    QTest::addColumn<int>("feicoes");

    const QString principal = documento(geoSimples());
    // Well-formed but without features, so it must not be taken for the main document. Its code
    // starts with 33, Rio de Janeiro, which would show in the state if it were.
    const QString decoy = documento({}, 3304557);
    const QString nome = "sp-3550308-0F1E2D3C4B5A69788796A5B4C3D2E1F0.json";

    // Eight features, of which six must remain. The one without geoJson and the one with a blank
    // theme are dropped; the GeometryCollection, the point with a longitude alone and the polygon
    // of two positions stay in the list, although some of them yield nothing to draw.
    QJsonArray geoCompleto = geoSimples();
    geoCompleto.append(feicao("OUTRO", geometria("{\"type\":\"GeometryCollection\",\"geometries\":[]}")));
    geoCompleto.append(QJsonObject {{"tipo", "SEM_GEOMETRIA"}, {"area", 3}});
    geoCompleto.append(feicao("  ", poligono({quadrado(L0, P0, 0.01, true)})));
    geoCompleto.append(feicao("SEDE", geometria("{\"type\":\"Point\",\"coordinates\":[-45.004]}")));
    geoCompleto.append(
        feicao("APP_TOTAL", geometria("{\"type\":\"Polygon\",\"coordinates\":[[[-45,-23.5],[-45.1,-23.5]]]}")));
    linhas.nova("SP archive, decoy entry first, data descriptors")
        << plano({entrada("recibo.json", decoy), entrada(nome, documento(geoCompleto))}, true) << ""
        << "SP" << nome << 6;
    linhas.nova("stored entries") << plano({entrada(nome, principal, "stored")}) << ""
                                  << "SP" << nome << 3;
    // An entry that is not JSON is passed over. The main document's name has no state letters, so
    // the state comes from the municipality code and ufArquivo stays empty.
    linhas.nova("not JSON before the main document")
        << plano({entrada("leia-me.txt", "texto"), entrada("imovel.json", principal)}) << ""
        << "SP"
        << "" << 3;
    linhas.nova("dash-less names: state from the municipality") << plano({entrada("imovel.json", principal)}) << ""
                                                                << "SP"
                                                                << "" << 3;
    // The letters do not count as a state unless a dash follows them directly, so the municipality
    // decides. The name has dashes elsewhere and is still reported in ufArquivo.
    linhas.nova("third character not a dash") << plano({entrada("mg3-1-2.json", principal)}) << ""
                                              << "SP"
                                              << "mg3-1-2.json" << 3;
    // The name and the municipality disagree here, MG against a code of São Paulo, and the name
    // wins.
    linhas.nova("letters of another state") << plano({entrada("MG-3106200-AB.car", principal)}) << ""
                                            << "MG"
                                            << "MG-3106200-AB.car" << 3;
    // Reading ends at the main document, so a method the reader cannot decode does no harm after
    // it. The same method on the main document itself is an error in a row below.
    linhas.nova("bzip2 entry after the main document is never decoded")
        << plano({entrada(nome, principal), entrada("anexo.json", "{}", "bzip2")}) << ""
        << "SP" << nome << 3;
    // Such nesting must be passed over like other text that is no main document, neither ending
    // the search nor exhausting the stack.
    linhas.nova("JSON nested 5000 deep before the main document")
        << plano({entrada("fundo.json", QString(5000, '[') + QString(5000, ']')), entrada(nome, principal)}) << ""
        << "SP" << nome << 3;
    linhas.nova("first feature without geoJson: not the main document")
        << plano({entrada(nome, documento(QJsonArray {QJsonObject {{"tipo", "AREA_IMOVEL"}}} + geoSimples()))})
        << kSemDesenhosDoImovel << ""
        << "" << 0;
    linhas.nova("no main document") << plano({entrada("recibo.json", decoy)}) << kSemDesenhosDoImovel << ""
                                    << "" << 0;
    // The geoJson of the first feature is present, though empty, which is enough for a main
    // document. Both features are then dropped, one for its blank theme and one for its empty
    // geometry, so the error comes with the state and the name filled in.
    linhas.nova("features without theme or geometry") << plano({entrada(nome,
        documento(QJsonArray {QJsonObject {{"tipo", " "}, {"geoJson", QJsonObject {}}},
            QJsonObject {{"tipo", "APP"}, {"geoJson", QJsonObject {}}}}))})
                                                      << kSemDesenhos << "SP" << nome << 0;
    // A ZIP that cannot be read says why, and only bytes that are no ZIP at all are "not a ZIP".
    linhas.nova("bzip2 entry") << plano({entrada(nome, principal, "bzip2")})
                               << QString::fromUtf8("A entrada %1 do arquivo usa um método de compressão que o "
                                                    "Importar CAR não lê. Envie este arquivo para o suporte da "
                                                    "Lunobra conferir o formato do estado.")
                                      .arg(nome)
                               << ""
                               << "" << 0;
    // The encrypted entry is the one without drawings, and a good main document follows it. The
    // reader still has to refuse the archive and not step over an entry it cannot look into.
    QJsonObject cifrada = entrada("recibo.json", decoy, "stored");
    cifrada.insert("encrypted", true);
    linhas.nova("encrypted entry") << plano({cifrada, entrada(nome, principal)}) << kCriptografada << ""
                                   << "" << 0;
    QJsonObject crc = entrada(nome, principal, "stored");
    crc.insert("badCrc", true);
    linhas.nova("CRC mismatch") << plano({crc}) << QString::fromUtf8(kCrc).arg(nome) << ""
                                << "" << 0;
    QJsonObject zip64 = plano({entrada(nome, principal)});
    zip64.insert("zip64Locator", true);
    linhas.nova("ZIP64 locator") << zip64 << kZip64 << ""
                                 << "" << 0;
    // The end record announces one entry more than the directory holds. The archive does open as a
    // ZIP, so the text must speak of damage and not of a wrong kind of file.
    QJsonObject curto = plano({entrada("recibo.json", decoy), entrada(nome, principal)});
    curto.insert("countPlus", 1);
    linhas.nova("central directory shorter than its count")
        << curto
        << "O arquivo está danificado (diretório central corrompido). Confira se o arquivo foi copiado por inteiro."
        << ""
        << "" << 0;
    // A number no double holds, in a field the reader never uses, is named with its place.
    for (const char* numero : {"1e400", "-1e400", "1e-400"}) {
        // The field goes in right after the opening brace, so the number starts after the nine
        // characters {"extra": and ends at 9 plus its length: 14 for 1e400, 15 for -1e400 and for
        // 1e-400. The last would silently become 0 if underflow were accepted.
        QString texto = principal;
        texto.insert(1, QStringLiteral("\"extra\":%1,").arg(QLatin1String(numero)));
        linhas.nova(numero) << plano({entrada(nome, texto)})
                            << QString::fromUtf8(kForaDoAlcance).arg(nome).arg(9 + qstrlen(numero)) << ""
                            << "" << 0;
    }
    // A ZIP is opened from the record at its end, and a truncated file has lost it, hence "not a
    // ZIP" and not "damaged".
    QJsonObject cortado = plano({entrada(nome, principal)});
    cortado.insert("truncate", 200);
    linhas.nova("truncated archive") << cortado << kNaoZip << ""
                                     << "" << 0;
    // The file has bytes, so it passes the check for a missing archive in arquivos, but it has no
    // entry.
    linhas.nova("empty archive") << plano({}) << kNaoZip << ""
                                 << "" << 0;
    // These numbers fit in a double and so pass the range check of the rows above; it is the limit
    // in degrees that stops them. The feature stays listed although the file is refused, which is
    // why the count is 1.
    linhas.nova("1e308") << plano({entrada(nome,
        documento(QJsonArray {feicao("AREA_IMOVEL",
            geometria("{\"type\":\"Polygon\",\"coordinates\":[[[1e308,1e308],"
                      "[-1e308,1e308],[0,-1e308]]]}"))}))})
                         << naFeicao(kForaDeGraus, 1, "AREA_IMOVEL") << "SP" << nome << 1;
    linhas.nova("UTM metres") << plano({entrada(nome,
        documento(QJsonArray {feicao("NASCENTE",
            geometria("{\"type\":\"Point\",\"coordinates\":"
                      "[500000.0,7400000.0]}"))}))})
                              << naFeicao(kForaDeGraus, 1, "NASCENTE") << "SP" << nome << 1;
    // The first position is valid and the second has a latitude of -90.5, so a check of the first
    // position alone would miss it.
    linhas.nova("latitude past the pole") << plano({entrada(nome,
        documento(QJsonArray {feicao("RIO",
            geometria("{\"type\":\"LineString\",\"coordinates\":"
                      "[[-45,-23],[-45,-90.5]]}"))}))})
                                          << naFeicao(kForaDeGraus, 1, "RIO") << "SP" << nome << 1;
    // Values that are not numbers are refused, not read as 0 (a place 5,700 km away), with the
    // feature named; the features before the faulty one do not hide it.
    struct Posicao {
        const char* tag;
        const char* tipo;
        const char* geo;
    };
    const QList<Posicao> posicoesRuins {
        {"a longitude given as text", "AREA_IMOVEL",
            "{\"type\":\"Polygon\",\"coordinates\":[[[-45,-23.5],[\"-45.001\",-23.5],[-45.001,-23.501]]]}"},
        {"a null latitude in a line", "RIO", "{\"type\":\"LineString\",\"coordinates\":[[-45,-23.5],[-45.1,null]]}"},
        {"a Point without values", "SEDE", "{\"type\":\"Point\",\"coordinates\":[]}"},
        {"a Point of null", "SEDE", "{\"type\":\"Point\",\"coordinates\":null}"},
        {"a MultiPoint element of text", "NASCENTE", "{\"type\":\"MultiPoint\",\"coordinates\":[[-45,-23.5],\"x\"]}"},
        {"a boolean in a hole", "ARL",
            "{\"type\":\"Polygon\",\"coordinates\":[[[-45,-23.5],[-45.01,-23.5],[-45.01,-23.51]],"
            "[[-45.001,-23.501],[true,-23.502],[-45.002,-23.501]]]}"},
    };
    for (const Posicao& p : posicoesRuins) {
        QJsonArray geo = geoSimples();
        // Inserted between the perimeter and the springs, so the faulty feature is the second in
        // the file and the message must say 2; with the three others the list has four.
        geo.insert(1, feicao(p.tipo, geometria(p.geo)));
        linhas.nova(p.tag) << plano({entrada(nome, documento(geo))}) << naFeicao(kSemNumero, 2, p.tipo) << "SP"
                           << nome << 4;
    }
    linhas.emitir();
}

void TstCarArquivo::arquivos()
{
    QFETCH(QByteArray, zip);
    QFETCH(QString, mensagem);
    QFETCH(QString, uf);
    QFETCH(QString, ufArquivo);
    QFETCH(int, feicoes);
    const QByteArray& bytes = zip;
    // An empty array means that Python or make_zip.py did not write the archive. Failing here
    // keeps that apart from the reader's own message for a file that is no ZIP.
    QVERIFY(!bytes.isEmpty());
    const CarArquivo::Arquivo a = CarArquivo::ler(bytes);
    QCOMPARE(a.mensagemErro, mensagem);
    // The flag and the message must agree: a file is accepted exactly when there is no text to
    // show.
    QCOMPARE(a.ok, mensagem.isEmpty());
    QCOMPARE(a.uf, uf);
    QCOMPARE(a.ufArquivo, ufArquivo);
    QCOMPARE(a.feicoes.size(), feicoes);
    // The accepted rows all start with the features of geoSimples, so their first three can be
    // checked here. A new accepted row that starts otherwise, with three features or more, would
    // fail on these lines.
    if (feicoes >= 3 && mensagem.isEmpty()) {
        QCOMPARE(a.nome, QString::fromUtf8("Sítio Boa Vista"));
        QCOMPARE(a.codigoMunicipio, 3550308);
        QCOMPARE(a.feicoes[0].tipo, QStringLiteral("AREA_IMOVEL"));
        QCOMPARE(a.feicoes[0].area, 12.5);
        QCOMPARE(a.feicoes[1].tipo, QStringLiteral("NASCENTE_OLHO"));
        QCOMPARE(a.feicoes[1].area, 0.0);
        QCOMPARE(a.feicoes[2].geoJson.value("type").toString(), QStringLiteral("LineString"));
    }
    // Nothing a refused file holds reaches the themes.
    if (!a.ok && a.feicoes.isEmpty())
        QVERIFY(CarArquivo::camadas(a).isEmpty());
}

// Each cap of the reader exactly at its limit, read, and one past it, refused with the text that
// names it: features, vertices, themes, the size of the entry that holds the drawings, and the
// size all entries declare together.
void TstCarArquivo::limites_data()
{
    QTest::addColumn<QByteArray>("zip");
    Linhas linhas;
    QTest::addColumn<QString>("mensagem");
    const QString nome = "sp-3550308-0F1E2D3C4B5A69788796A5B4C3D2E1F0.json";
    // The plan carries just a kind and a count, and the script builds the document from them, so
    // that hundreds of thousands of features need not travel through its standard input. ate is
    // the size in bytes to fill the document up to; 0 leaves it as it is.
    auto documentoDe = [&](const char* tipo, int n, qint64 ate = 0) {
        QJsonObject e {{"name", nome}, {"method", "stored"}, {"document", QJsonObject {{QString::fromLatin1(tipo), n}}}};
        if (ate > 0)
            e.insert("padTo", ate);
        return e;
    };
    // Starts with a blank because it is joined to the end of the texts below.
    const QString suporte = QString::fromUtf8(" Envie este arquivo para o suporte da Lunobra conferir o formato do estado.");
    const QString feicoes = QString::fromUtf8("O arquivo tem mais de 100 mil feições, muito além dos desenhos de um imóvel.") + suporte;
    const QString vertices = QString::fromUtf8("O arquivo tem mais de 500 mil vértices, muito além dos desenhos de um imóvel.") + suporte;
    const QString temas = QString::fromUtf8("O arquivo tem mais de mil temas, muito além dos de um imóvel.") + suporte;
    const QString entrada = QString::fromUtf8("A entrada %1 do arquivo tem mais de 32 MiB descomprimida, grande demais para os "
                                              "desenhos de um imóvel, e não foi lida.").arg(nome) + suporte;
    const QString conteudo = QString::fromUtf8("O conteúdo do arquivo é grande demais para um .ret ou .car do CAR: as suas "
                                               "entradas somam mais de 256 MiB descomprimidas. Confira se escolheu o "
                                               "arquivo certo.");
    // The rows come in pairs, n and n + 1, so that a comparison changed from "more than" to "at
    // least", or back, fails one row of the pair.
    linhas.nova("100,000 features") << plano({documentoDe("features", 100000)}) << "";
    linhas.nova("100,001 features") << plano({documentoDe("features", 100001)}) << feicoes;
    linhas.nova("500,000 vertices") << plano({documentoDe("points", 500000)}) << "";
    linhas.nova("500,001 vertices") << plano({documentoDe("points", 500001)}) << vertices;
    linhas.nova("1,000 themes") << plano({documentoDe("themes", 1000)}) << "";
    linhas.nova("1,001 themes") << plano({documentoDe("themes", 1001)}) << temas;
    const qint64 mib32 = qint64(32) << 20, mib256 = qint64(256) << 20;
    linhas.nova("main document of 32 MiB") << plano({documentoDe("points", 10, mib32)}) << "";
    linhas.nova("main document of 32 MiB and a byte") << plano({documentoDe("points", 10, mib32 + 1)}) << entrada;
    // Written out by hand because the local text named entrada hides the helper function of that
    // name in this function.
    const QJsonObject anexo {{"name", "anexo.bin"}, {"text", "x"}};
    QJsonObject total = plano({documentoDe("points", 10), anexo});
    // The total is 268,435,456 bytes by declaration alone: the two entries are small, so the cap
    // is tested without writing an archive of that size.
    total.insert("declareTotal", mib256);
    linhas.nova("256 MiB declared in all") << total << "";
    // linhas has stored its own copy of the plan, so changing total here does not alter the row
    // before.
    total.insert("declareTotal", mib256 + 1);
    linhas.nova("256 MiB and a byte declared in all") << total << conteudo;
    linhas.emitir();
}

void TstCarArquivo::limites()
{
    QFETCH(QByteArray, zip);
    QFETCH(QString, mensagem);
    QVERIFY(!zip.isEmpty());
    const CarArquivo::Arquivo a = CarArquivo::ler(zip);
    QCOMPARE(a.mensagemErro, mensagem);
    // Whether the file is accepted is checked apart from the text, as in arquivos; the contents of
    // these generated documents are not looked at.
    QCOMPARE(a.ok, mensagem.isEmpty());
}

// Entries are decoded one at a time and let go: 200 entries of 1 MiB before the main document
// cost about one entry, and an entry that would decode past the reader's limit costs nothing.
void TstCarArquivo::memoriaLimitada_data()
{
    QTest::addColumn<QByteArray>("zip");
    Linhas linhas;
    QTest::addColumn<QString>("mensagem");
    const QString nome = "sp-3550308-ABC.json";
    QJsonArray muitas;
    // 200 MiB in all, below the cap of 256 MiB, so the archive is accepted and its entries have to
    // be gone through before the main document, which is added last.
    for (int i = 0; i < 200; ++i)
        muitas.append(QJsonObject {{"name", QStringLiteral("anexos/%1.bin").arg(i)}, {"zeros", 1 << 20}});
    muitas.append(entrada(nome, documento(geoSimples())));
    linhas.nova("200 entries of 1 MiB") << plano(muitas) << "";
    // 260 MiB is above the cap on the sum, so the whole archive is refused although a good main
    // document follows.
    linhas.nova("entry decoding past the limit")
        << plano({QJsonObject {{"name", "zeros.json"}, {"zeros", 260 << 20}}, entrada(nome, documento(geoSimples()))})
        << "O conteúdo do arquivo é grande demais para um .ret ou .car do CAR: as suas entradas somam mais de 256 MiB "
           "descomprimidas. Confira se escolheu o arquivo certo.";
    // 40 MiB is over the 32 MiB allowed for one entry but under the cap on the sum. In limites an
    // oversized entry is an error because it holds the drawings; here the main document comes
    // after it, so it is passed over.
    linhas.nova("an entry too large to be the main document, before it")
        << plano({QJsonObject {{"name", "anexo.json"}, {"zeros", 40 << 20}}, entrada(nome, documento(geoSimples()))})
        << "";
    linhas.emitir();
}

void TstCarArquivo::memoriaLimitada()
{
    QFETCH(QByteArray, zip);
    QFETCH(QString, mensagem);
    const QByteArray& bytes = zip;
    QVERIFY(!bytes.isEmpty());
    // Zeros compress to very little. The bound keeps the archive's own bytes small beside the
    // growth that is measured, so that the growth tells of the decoding.
    QVERIFY(bytes.size() < (8 << 20));
#ifdef Q_OS_LINUX
    // After a reset the peak equals the current size, so VmRSS is the baseline. Where the reset
    // fails the old peak is used instead: growth that stays below it does not show, which makes
    // the check weaker but gives no false alarm. Both are read with the archive already loaded.
    const bool zerado = zerarPico();
    const qint64 antes = zerado ? statusKb("VmRSS") : statusKb("VmHWM");
#endif
    const CarArquivo::Arquivo a = CarArquivo::ler(bytes);
    QCOMPARE(a.mensagemErro, mensagem);
#ifdef Q_OS_LINUX
    const qint64 pico = statusKb("VmHWM");
    // Skipped here and not at the start, so the reader still runs and its message is still
    // compared under the sanitizer.
    if (TestTools::kSanitized)
        QSKIP("the sanitizer keeps freed memory in quarantine: peak not measured");
    // statusKb gives -1 when the value cannot be read; without this line a difference of two such
    // values would be 0 and pass.
    QVERIFY(antes > 0 && pico > 0);
    // Reading all entries at once needs 200 MiB; one at a time stays far below 64 MiB.
    QVERIFY2(pico - antes < 64 * 1024, qPrintable(QStringLiteral("peak grew by %1 KiB").arg(pico - antes)));
#endif
}

// A core application is enough: QColor is a plain value and needs no GUI application, so the test
// runs without a display.
QTEST_GUILESS_MAIN(TstCarArquivo)
#include "tst_cararquivo.moc"

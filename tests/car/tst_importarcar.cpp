// Importar CAR through the stand-in host: the refusals that leave the drawing untouched, the zone
// question and its suggestion, the layers, polylines and named points written, the selection,
// the status line and the summary, a second import, and the conversion to the drawing's metres
// against GEOS and PROJ and back through the shapefile writer's inverse.
#include "ZipRead.h"
#include "car/CarArquivo.h"
#include "formats/Zip.h"
#include "landuse/RingArea.h"
#include "formats/ShpExport.h"
#include "standin/StandinHost.h"
#include "TestTools.h"
#include "module/VerdantiComandos.h"
#include "formats/Geometria.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QtTest>

#include <memory>

namespace {

const QString kTitulo = QStringLiteral("Importar CAR");

QJsonArray posicoes(const QVector<QPointF>& pts)
{
    QJsonArray out;
    for (const QPointF& p : pts)
        out.append(QJsonArray {p.x(), p.y()});
    return out;
}

// A square ring around (cx, cy) of half side r, counter-clockwise and closed, as GeoJSON writes it.
QJsonArray quadrado(double cx, double cy, double r)
{
    return posicoes({{cx - r, cy - r}, {cx + r, cy - r}, {cx + r, cy + r}, {cx - r, cy + r}, {cx - r, cy - r}});
}

QJsonObject feicao(const QString& tipo, const QJsonObject& geo, double area = 0)
{
    return QJsonObject {{"tipo", tipo}, {"geoJson", geo}, {"area", area}};
}

QJsonObject geo(const char* type, const QJsonArray& coords)
{
    return QJsonObject {{"type", QString::fromLatin1(type)}, {"coordinates", coords}};
}

// The perimeter of a São Paulo property near E 500000, N 7400000 (UTM 23S), with a hole.
QJsonObject perimetro()
{
    return geo("Polygon",
        QJsonArray {quadrado(-45.0, -23.5, 0.01),
            posicoes({{-45.002, -23.502}, {-45.002, -23.498}, {-44.998, -23.498}, {-44.998, -23.502}})});
}

QJsonArray geoCompleto()
{
    return QJsonArray {
        feicao("AREA_IMOVEL", perimetro(), 12.5),
        feicao(
            "NASCENTE_OLHO", geo("MultiPoint", posicoes({{-45.001, -23.501}, {-45.002, -23.503}, {-45.004, -23.497}}))),
        feicao("AREA_IMOVEL_LIQUIDA", geo("Polygon", QJsonArray {quadrado(-45.0, -23.5, 0.008)}), 1234.56789),
        feicao(
            "RIO_ATE_10_METROS", geo("LineString", posicoes({{-45.009, -23.5}, {-45.0, -23.506}, {-44.991, -23.5}}))),
        feicao("SEDE", geo("MultiPoint", posicoes({{-45.005, -23.495}, {-45.0051, -23.4951}}))),
        feicao("SEM_GEOMETRIA", geo("MultiLineString", QJsonArray {})),
    };
}

QByteArray documento(const QJsonArray& geo, const QString& nome = QString::fromUtf8("Sítio Boa Vista"))
{
    return QJsonDocument(
        QJsonObject {{"imovel", QJsonObject {{"nome", nome}, {"codigoMunicipio", 3550308}}}, {"geo", geo}})
        .toJson(QJsonDocument::Compact);
}

using Entradas = QList<QPair<QString, QByteArray>>;

// Writes archives, each from its list of make_zip.py entries, with one run of Python's zipfile.
bool escreverPlanos(const QList<QPair<QString, QJsonArray>>& arquivos)
{
    QTemporaryDir dir;
    QJsonArray planos;
    for (const auto& a : arquivos)
        planos.append(QJsonObject {{"entries", a.second}});
    const TestTools::ToolRun r = TestTools::runTool(
        TestTools::python(), {TestTools::dataPath("make_zip.py"), dir.path()}, QJsonDocument(planos).toJson());
    if (!r.ok()) {
        qWarning().noquote() << r.err;
        return false;
    }
    for (int i = 0; i < arquivos.size(); ++i) {
        QFile::remove(arquivos[i].first);
        if (!QFile::rename(dir.filePath(QStringLiteral("%1.zip").arg(i)), arquivos[i].first))
            return false;
    }
    return true;
}

// Archives of (name, text) entries.
bool escreverZips(const QList<QPair<QString, Entradas>>& arquivos)
{
    QList<QPair<QString, QJsonArray>> planos;
    for (const auto& a : arquivos) {
        QJsonArray es;
        for (const auto& e : a.second)
            es.append(QJsonObject {{"name", e.first}, {"text", QString::fromUtf8(e.second)}});
        planos.append({a.first, es});
    }
    return escreverPlanos(planos);
}

const char* kSp = "sp-3550308-0F1E2D3C4B5A.json";

}  // namespace

class TstImportarCar : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void semDesenho();
    void arquivoCancelado();
    void recusas_data();
    void recusas();
    void sugestaoDoFuso_data();
    void sugestaoDoFuso();
    void importa();
    void fusoDoDesenhoEImportarDuasVezes();
    void semResumo();
    void amostraVoltaAoLugar();
    void amostraRegenera();
    void idaEVolta_data();
    void idaEVolta();
    void arquivosHostis_data();
    void arquivosHostis();
    void furosRentes_data();
    void furosRentes();

private:
    QString arquivo(const QString& nome) const { return dir_.filePath(nome); }
    QStringList camadasCar() const;

    QTemporaryDir dir_;
    std::unique_ptr<Standin::Host> host_;
};

void TstImportarCar::initTestCase()
{
    QVERIFY(dir_.isValid());
    QList<QPair<QString, Entradas>> zips;
    zips.append({arquivo("sp.ret"), {{"recibo.json", documento({})}, {kSp, documento(geoCompleto())}}});
    zips.append({arquivo("mg.car"), {{"MG-3106200-AB.json", documento(geoCompleto())}}});
    zips.append({arquivo("xx.car"), {{"xx-3550308-AB.json", documento(geoCompleto())}}});
    zips.append(
        {arquivo("sem-estado.car"), {{"imovel.json", QByteArray(documento(geoCompleto())).replace("3550308", "0")}}});
    zips.append({arquivo("metros.ret"),
        {{kSp,
            documento({feicao("AREA_IMOVEL",
                geo("Polygon",
                    QJsonArray {
                        posicoes({{500000, 7400000}, {501000, 7400000}, {501000, 7401000}, {500000, 7400000}})}))})}}});
    zips.append({arquivo("oeste.ret"),
        {{kSp,
            documento({feicao("NASCENTE", geo("Point", QJsonArray {-51.2, -22.1})),
                feicao("APP", geo("Polygon", QJsonArray {quadrado(-47.3, -22.9, 0.01)})),
                feicao("SEDE", geo("Point", QJsonArray {-40.0, -22.0}))})}}});
    zips.append({arquivo("pontos.ret"),
        {{kSp,
            documento({feicao("NASCENTE", geo("Point", QJsonArray {-40.0, -22.1})),
                feicao("SEDE", geo("MultiPoint", posicoes({{-52.0, -22.0}, {-46.1, -22.0}}))),
                feicao("RIO", geo("LineString", posicoes({{-40.0, -22.0}, {-40.1, -22.1}})))})}}});
    zips.append({arquivo("vazio.ret"),
        {{kSp,
            documento({feicao("OUTRO", QJsonObject {{"type", "GeometryCollection"}}),
                feicao("RIO", geo("MultiLineString", QJsonArray {}))})}}});
    zips.append(
        {arquivo("antimeridiano.ret"), {{kSp, documento({feicao("SEDE", geo("Point", QJsonArray {180.0, -17.0}))})}}});
    // Positions that are not numbers: a text, a null, a Point without values.
    QJsonArray comTexto = quadrado(-45.0, -23.5, 0.01);
    comTexto[2] = QJsonArray {"-44.99", "-23.49"};
    zips.append({arquivo("posicao-texto.ret"), {{kSp, documento({feicao("AREA_IMOVEL", geo("Polygon", QJsonArray {QJsonValue(comTexto)}))})}}});
    zips.append({arquivo("posicao-nula.ret"),
        {{kSp,
            documento({feicao("AREA_IMOVEL", perimetro(), 12.5),
                feicao("NASCENTE", geo("Point", QJsonArray {QJsonValue::Null, -23.5}))})}}});
    zips.append({arquivo("ponto-vazio.ret"),
        {{kSp,
            documento({feicao("AREA_IMOVEL", perimetro(), 12.5),
                feicao("RIO", geo("LineString", posicoes({{-45.009, -23.5}, {-44.991, -23.5}}))),
                feicao("SEDE", geo("Point", QJsonArray {}))})}}});
    zips.append({arquivo("sem-linhas.ret"),
        {{kSp, documento({feicao("OUTRO", QJsonObject {{"type", "GeometryCollection"}})})}}});
    QVERIFY(escreverZips(zips));
    // Archives that open as ZIP but cannot be read, each for its own reason.
    const QString principal = QString::fromUtf8(documento(geoCompleto()));
    QString foraDoAlcance = principal;
    foraDoAlcance.insert(1, QStringLiteral("\"versao\":1e400,"));
    QJsonObject cifrada {{"name", "recibo.json"}, {"text", "{}"}, {"method", "stored"}, {"encrypted", true}};
    QJsonObject crc {{"name", kSp}, {"text", principal}, {"method", "stored"}, {"badCrc", true}};
    QVERIFY(escreverPlanos({
        {arquivo("1e400.ret"), {QJsonObject {{"name", kSp}, {"text", foraDoAlcance}}}},
        {arquivo("cifrado.ret"), {cifrada, QJsonObject {{"name", kSp}, {"text", principal}}}},
        {arquivo("crc.ret"), {crc}},
    }));
    {
        // ZIP64's locator before the end record, as every ZIP64 archive has it.
        QFile f(arquivo("sp.ret"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        const qsizetype end = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
        QVERIFY(end > 0);
        QByteArray locator("PK\x06\x07", 4);
        locator += QByteArray(16, '\0');
        bytes.insert(end, locator);
        QFile z(arquivo("zip64.ret"));
        QVERIFY(z.open(QIODevice::WriteOnly));
        z.write(bytes);
    }
    QFile texto(arquivo("texto.ret"));
    QVERIFY(texto.open(QIODevice::WriteOnly));
    texto.write(documento(geoCompleto()));
    texto.close();
    // Past the size limit, without taking the disk: a sparse file.
    QFile grande(arquivo("grande.ret"));
    QVERIFY(grande.open(QIODevice::WriteOnly));
    QVERIFY(grande.resize((qint64(256) << 20) + 1));
}

void TstImportarCar::init() { host_ = std::make_unique<Standin::Host>(); }

void TstImportarCar::cleanup()
{
    if (host_)
        QVERIFY2(host_->unusedAnswers().isEmpty(), qPrintable(host_->unusedAnswers().join("; ")));
    host_.reset();
}

QStringList TstImportarCar::camadasCar() const
{
    QStringList out;
    for (const Standin::Layer& l : host_->drawing()->layers())
        if (l.name.startsWith("CAR - "))
            out << l.name;
    return out;
}

void TstImportarCar::semDesenho()
{
    verdantiImportarCar(host_.get());
    QCOMPARE(host_->log().ops(), (QStringList {"activeDrawing", "messageBox"}));
    QCOMPARE(host_->prompts().size(), 1);
    QCOMPARE(host_->prompts()[0].title, kTitulo);
    QCOMPARE(host_->prompts()[0].text, QStringLiteral("Abra ou crie um desenho primeiro."));
    QVERIFY(host_->prompts()[0].parentWasNull);
}

void TstImportarCar::arquivoCancelado()
{
    host_->openDrawing();
    host_->answerOpenFile(QString());
    verdantiImportarCar(host_.get());
    QCOMPARE(host_->log().ops(), (QStringList {"activeDrawing", "mainWindow", "getOpenFileName"}));
    const Standin::Prompt& p = host_->prompts().first();
    QCOMPARE(p.title, kTitulo);
    QCOMPARE(p.text, QStringLiteral("Arquivo do CAR (*.ret *.car *.zip)"));
    QVERIFY(!p.parentWasNull);
    QCOMPARE(p.parent.data(), static_cast<QWidget*>(host_->window()));
}

// Each refusal is one message box, before any question about the zone and before the drawing changes.
void TstImportarCar::recusas_data()
{
    QTest::addColumn<QString>("arquivo");
    QTest::addColumn<QString>("mensagem");
    const QString recusa
        = QString::fromUtf8("A leitura do CAR de %1 ainda não está habilitada.\n\nEstados habilitados: "
                            "SP.\nPara habilitar o seu estado, envie um arquivo .ret ou .car ao "
                            "suporte da Lunobra.");
    QTest::newRow("missing file") << "nao-existe.ret" << QString::fromUtf8("Não foi possível abrir o arquivo.");
    QTest::newRow("not a ZIP") << "texto.ret"
                               << QString::fromUtf8("O arquivo não é um .ret ou .car do CAR (não abriu como ZIP).");
    QTest::newRow("over 256 MiB")
        << "grande.ret"
        << QString::fromUtf8("O arquivo tem mais de 256 MiB e não é um .ret ou .car do CAR. Confira se escolheu o "
                             "arquivo certo.");
    QTest::newRow("a number out of range in a field never read")
        << "1e400.ret"
        << QString::fromUtf8("A entrada %1 do arquivo tem um número fora do alcance dos números que o programa lê "
                             "(como 1e400), perto do caractere 15, e os desenhos do imóvel não puderam ser lidos. "
                             "Envie este arquivo para o suporte da Lunobra conferir o formato do estado.")
               .arg(QString::fromLatin1(kSp));
    QTest::newRow("an encrypted entry")
        << "cifrado.ret"
        << QString::fromUtf8("A entrada recibo.json do arquivo está criptografada (protegida por senha) e não pode "
                             "ser lida. Use o arquivo como o CAR o entrega, sem senha.");
    QTest::newRow("a CRC mismatch")
        << "crc.ret"
        << QString::fromUtf8("O arquivo está danificado: a entrada %1 não confere com o seu CRC-32 (o conteúdo foi "
                             "alterado ou cortado). Confira se o arquivo foi copiado por inteiro.")
               .arg(QString::fromLatin1(kSp));
    QTest::newRow("ZIP64")
        << "zip64.ret"
        << QString::fromUtf8("O arquivo está no formato ZIP64, que o Importar CAR não lê (os .ret e .car do CAR são "
                             "ZIP comuns). Envie este arquivo para o suporte da Lunobra conferir o formato do "
                             "estado.");
    QTest::newRow("Minas Gerais") << "mg.car" << recusa.arg("Minas Gerais (MG)");
    QTest::newRow("no state") << "sem-estado.car" << recusa.arg(QString::fromUtf8("estado não identificado"));
    QTest::newRow("letters not in the table") << "xx.car" << recusa.arg("XX");
    QTest::newRow("UTM metres")
        << "metros.ret"
        << QString::fromUtf8("Os desenhos do arquivo não estão em longitude e latitude: a 1ª feição do arquivo "
                             "(AREA_IMOVEL) tem coordenadas fora de -180 a 180 e -90 a 90 graus. Envie este arquivo "
                             "para o suporte da Lunobra conferir o formato do estado.");
    const QString semNumero = QString::fromUtf8(
        "A %1 tem uma posição sem longitude e latitude em números (um texto, um nulo ou uma posição vazia). Envie "
        "este arquivo para o suporte da Lunobra conferir o formato do estado.");
    QTest::newRow("a position given as text") << "posicao-texto.ret"
                                              << semNumero.arg(QString::fromUtf8("1ª feição do arquivo (AREA_IMOVEL)"));
    QTest::newRow("a null latitude") << "posicao-nula.ret"
                                     << semNumero.arg(QString::fromUtf8("2ª feição do arquivo (NASCENTE)"));
    QTest::newRow("a Point without values") << "ponto-vazio.ret"
                                            << semNumero.arg(QString::fromUtf8("3ª feição do arquivo (SEDE)"));
}

void TstImportarCar::recusas()
{
    QFETCH(QString, arquivo);
    QFETCH(QString, mensagem);
    host_->openDrawing();
    host_->answerOpenFile(this->arquivo(arquivo));
    verdantiImportarCar(host_.get());
    QCOMPARE(host_->log().ops(), (QStringList {"activeDrawing", "mainWindow", "getOpenFileName", "messageBox"}));
    const Standin::Prompt& p = host_->prompts().last();
    QCOMPARE(p.title, kTitulo);
    QCOMPARE(p.text, mensagem);
    QVERIFY(p.parentWasNull);
    QVERIFY(host_->drawing()->layers().isEmpty());
}

// The zone is suggested from the first polygon, else the last point theme's first point, else
// longitude 0; cancelling the question leaves the drawing as it was.
void TstImportarCar::sugestaoDoFuso_data()
{
    QTest::addColumn<QString>("arquivo");
    QTest::addColumn<int>("sugerido");
    QTest::newRow("first theme with polygons at -47.3") << "oeste.ret" << 23;
    QTest::newRow("only points and lines: the last point theme") << "pontos.ret" << 22;
    QTest::newRow("no geometry") << "vazio.ret" << 31;
    QTest::newRow("longitude 180 stays in zone 60") << "antimeridiano.ret" << 60;
}

void TstImportarCar::sugestaoDoFuso()
{
    QFETCH(QString, arquivo);
    QFETCH(int, sugerido);
    host_->openDrawing();
    host_->answerOpenFile(this->arquivo(arquivo));
    host_->answerUtmZone(0);
    verdantiImportarCar(host_.get());
    const Standin::Prompt& p = host_->prompts().last();
    QCOMPARE(p.kind, QStringLiteral("askUtmZone"));
    QCOMPARE(p.title, kTitulo);
    QCOMPARE(p.text, QStringLiteral("Fuso UTM do desenho:"));
    QCOMPARE(p.suggestion, QString::number(sugerido));
    QCOMPARE(p.parent.data(), static_cast<QWidget*>(host_->window()));
    QCOMPARE(host_->log().ops().last(), QStringLiteral("askUtmZone"));
    QVERIFY(host_->drawing()->layers().isEmpty());
    QVERIFY(host_->drawing()->entities().isEmpty());
}

void TstImportarCar::importa()
{
    Standin::Desenho* d = host_->openDrawing();
    d->putEntity("Perimetro", {{500000, 7400000}, {500100, 7400000}, {500100, 7400100}, {500000, 7400000}});
    host_->answerOpenFile(arquivo("sp.ret"));
    host_->answerUtmZone(23);
    verdantiImportarCar(host_.get());
    QStringList ops = host_->log().ops();

    QCOMPARE(host_->prompts().size(), 3);
    QCOMPARE(host_->prompts()[1].suggestion, QStringLiteral("23"));
    QCOMPARE(camadasCar(),
        (QStringList {"CAR - AREA_IMOVEL", "CAR - NASCENTE_OLHO", "CAR - AREA_IMOVEL_LIQUIDA",
            "CAR - RIO_ATE_10_METROS", "CAR - SEDE", "CAR - SEM_GEOMETRIA"}));
    QCOMPARE(d->layer("CAR - AREA_IMOVEL")->color, QColor(220, 30, 30));
    QCOMPARE(d->layer("CAR - AREA_IMOVEL_LIQUIDA")->color, QColor(220, 30, 30));
    QCOMPARE(d->layer("CAR - NASCENTE_OLHO")->color, QColor(30, 110, 220));
    QCOMPARE(d->layer("CAR - SEDE")->color, QColor(110, 110, 110));
    QCOMPARE(d->layer("CAR - SEM_GEOMETRIA")->color, QColor(200, 60, 160));

    // The perimeter with its hole is one ring whose area is the polygon's, as GEOS measures it in
    // SIRGAS 2000 / UTM 23S after PROJ's projection.
    const ZavriRings aneis = d->entitiesOn("CAR - AREA_IMOVEL");
    QCOMPARE(aneis.size(), 1);
    QVERIFY(std::abs(aneis[0].first().x() - 500000) < 2000 && std::abs(aneis[0].first().y() - 7400000) < 2000);
    const TestTools::ToolRun r = TestTools::runPython(
        "import sys\nfrom osgeo import ogr, osr\n"
        "g = ogr.CreateGeometryFromJson(sys.stdin.read())\n"
        "s = osr.SpatialReference(); s.ImportFromEPSG(4674); s.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)\n"
        "t = osr.SpatialReference(); t.ImportFromEPSG(31983)\n"
        "g.Transform(osr.CoordinateTransformation(s, t))\n"
        "print(repr(g.GetArea()))",
        {}, QJsonDocument(perimetro()).toJson());
    QVERIFY2(r.ok(), r.err.constData());
    const double geos = r.out.trimmed().toDouble();
    const double area = -Geometria::signedArea(aneis[0]);
    QVERIFY2(std::abs(area - geos) < 0.01,
        qPrintable(QStringLiteral("%1 m² against GEOS %2 m²").arg(area, 0, 'f', 4).arg(geos, 0, 'f', 4)));
    QCOMPARE(d->entitiesOn("CAR - AREA_IMOVEL_LIQUIDA").size(), 1);
    QCOMPARE(d->entitiesOn("CAR - RIO_ATE_10_METROS").size(), 1);
    QCOMPARE(d->entitiesOn("CAR - RIO_ATE_10_METROS")[0].size(), 3);

    // Named points: the theme up to its first '_', numbered per theme.
    QStringList nomes;
    for (const ZavriPonto& p : d->points()) {
        nomes << p.name + "@" + p.layer;
        QCOMPARE(p.z, 0.0);
        QCOMPARE(p.color, CarArquivo::corDoTema(p.layer.mid(6)));
        QCOMPARE(p.symbolScale, 1.0);
        QCOMPARE(p.labelScale, 1.0);
        QVERIFY(p.showName && !p.showZ);
    }
    QCOMPARE(nomes,
        (QStringList {"NASCENTE-1@CAR - NASCENTE_OLHO", "NASCENTE-2@CAR - NASCENTE_OLHO",
            "NASCENTE-3@CAR - NASCENTE_OLHO", "SEDE-1@CAR - SEDE", "SEDE-2@CAR - SEDE"}));
    QCOMPARE(d->points()[0].position, host_->geographicToUtm(QPointF(-45.001, -23.501), 23));

    // Only the perimeter's objects are selected: not the drawing's own, not AREA_IMOVEL_LIQUIDA.
    QCOMPARE(d->selection(), QVector<int> {1});
    QCOMPARE(d->entityLayer(1), QStringLiteral("CAR - AREA_IMOVEL"));

    QCOMPARE(host_->statusMessages().last(),
        QString::fromUtf8("Importar CAR: Sítio Boa Vista · 6 camada(s) \"CAR - ...\", 8 objeto(s), fuso 23"));
    const Standin::Prompt& resumo = host_->prompts().last();
    QCOMPARE(resumo.kind, QStringLiteral("messageBox"));
    QVERIFY(resumo.parentWasNull);
    QCOMPARE(resumo.text,
        QString::fromUtf8("Sítio Boa Vista importado no desenho: 8 objeto(s) em 6 camada(s) \"CAR - "
                          "...\" (fuso 23).\n\n"
                          "AREA_IMOVEL — 12,5000 ha\n"
                          "NASCENTE_OLHO — 3 ponto(s)\n"
                          "AREA_IMOVEL_LIQUIDA — 1.234,5679 ha\n"
                          "RIO_ATE_10_METROS — 1 linha(s)\n"
                          "SEDE — 2 ponto(s)\n"
                          "SEM_GEOMETRIA — 1 linha(s)"));
    // The host's calls after the zone, geographic conversions aside: one layer per theme, then
    // its objects; points in one call per theme; no polylines for a theme of points only.
    ops.removeAll("geographicToUtm");
    QCOMPARE(ops.mid(ops.indexOf("askUtmZone") + 1),
        (QStringList {"addLayer", "addPolylines", "addLayer", "addPoints", "addLayer", "addPolylines", "addLayer",
            "addPolylines", "addLayer", "addPoints", "addLayer", "refreshViews", "selectEntities", "showMessage",
            "messageBox"}));
}

void TstImportarCar::fusoDoDesenhoEImportarDuasVezes()
{
    Standin::Desenho* d = host_->openDrawing();
    d->setUtmZone(22);
    for (int i = 0; i < 2; ++i) {
        host_->answerOpenFile(arquivo("sp.ret"));
        verdantiImportarCar(host_.get());
        QCOMPARE(host_->statusMessages().last(),
            QString::fromUtf8("Importar CAR: Sítio Boa Vista · 6 camada(s) \"CAR - ...\", 8 objeto(s), fuso 22"));
    }
    QCOMPARE(host_->log().count("askUtmZone"), 0);
    QCOMPARE(camadasCar().size(), 6);
    QCOMPARE(d->entities().size(), 2 * 3);
    QCOMPARE(d->points().size(), 2 * 5);
    // The second run selects its own perimeter.
    QCOMPARE(d->selection(), QVector<int> {3});
    QCOMPARE(d->entityLayer(3), QStringLiteral("CAR - AREA_IMOVEL"));
    // In zone 22, -45° lies past the zone's east edge; the conversion is the host's, as asked.
    QCOMPARE(d->points()[0].position, host_->geographicToUtm(QPointF(-45.001, -23.501), 22));
}

// An archive whose features give no geometry: nothing is written or selected, and the summary says
// which features were ignored, with their theme.
void TstImportarCar::semResumo()
{
    Standin::Desenho* d = host_->openDrawing();
    d->setUtmZone(23);
    host_->answerOpenFile(arquivo("sem-linhas.ret"));
    verdantiImportarCar(host_.get());
    QVERIFY(d->layers().isEmpty());
    QCOMPARE(host_->log().count("selectEntities"), 0);
    QCOMPARE(host_->prompts().last().text,
        QString::fromUtf8("Sítio Boa Vista importado no desenho: 0 objeto(s) em 0 camada(s) \"CAR - ...\" (fuso "
                          "23).\n\nOUTRO — 1 feição(ões) GeometryCollection ignorada(s)"));
}

// The sample registry archive was projected by PROJ from the sample drawing: imported back, the
// perimeter lies on the drawing's own within a millimetre, and each polygon theme's rings (holes
// cut in) add up to the area the archive states, which GEOS measured in UTM.
void TstImportarCar::amostraVoltaAoLugar()
{
    Standin::Desenho* d = host_->openDrawing();
    QString erro;
    QVERIFY2(d->load(TestTools::sourcePath("standin/samples/fazenda-santa-helena.json"), &erro), qPrintable(erro));
    host_->answerOpenFile(TestTools::sourcePath("standin/samples/fazenda-santa-helena.car"));
    verdantiImportarCar(host_.get());

    const ZavriRing original = d->entitiesOn("Perimetro").value(0);
    const ZavriRing importado = d->entitiesOn("CAR - AREA_IMOVEL").value(0);
    QCOMPARE(importado.size(), original.size());
    double pior = 0;
    for (int i = 0; i < original.size(); ++i) {
        const QPointF o = original[i];
        // The registry's rings are clockwise: the same vertices, possibly in the other direction.
        const QPointF m = importado[i];
        const QPointF r = importado[importado.size() - 1 - i];
        pior = qMax(pior, qMin(std::hypot(m.x() - o.x(), m.y() - o.y()), std::hypot(r.x() - o.x(), r.y() - o.y())));
    }
    QVERIFY2(pior < 0.001, qPrintable(QStringLiteral("%1 m").arg(pior)));

    QFile f(TestTools::sourcePath("standin/samples/fazenda-santa-helena.car"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const CarArquivo::Arquivo a = CarArquivo::ler(f.readAll());
    QVERIFY(a.ok);
    for (const CarArquivo::Tema& t : CarArquivo::resumir(a)) {
        if (t.geometria != QString::fromUtf8("polígono"))
            continue;
        const ZavriRings aneis = d->entitiesOn(CarArquivo::nomeCamada(t.tipo));
        double soma = 0;
        for (const ZavriRing& anel : aneis)
            soma -= Geometria::signedArea(anel);
        // One ring per member polygon: the holes are cut into it, not drawn as rings of their own.
        for (const CarArquivo::Feicao& fe : a.feicoes) {
            if (fe.tipo == t.tipo) {
                const bool multi = fe.geoJson.value("type").toString() == QLatin1String("MultiPolygon");
                QCOMPARE(aneis.size(), multi ? fe.geoJson.value("coordinates").toArray().size() : 1);
            }
        }
        // The land-use engine, which unites the closed polylines of a layer, measures the same:
        // a hole drawn as a ring of its own would have counted as area.
        const double engine = UsageTable::uncoveredArea(aneis, {});
        QVERIFY2(std::abs(engine - t.area * 10000) < 1.0,
                 qPrintable(QStringLiteral("%1: the engine reads %2 m²").arg(t.tipo).arg(engine, 0, 'f', 2)));
        // The stated hectares carry 4 decimals: one square metre.
        QVERIFY2(std::abs(soma - t.area * 10000) < 1.0,
            qPrintable(QStringLiteral("%1: %2 m² against %3 ha").arg(t.tipo).arg(soma, 0, 'f', 2).arg(t.area)));
    }
}

// The shipped registry archive is what its generator writes from the shipped drawing (entries
// compared decoded, so that another zlib's choices do not matter).
void TstImportarCar::amostraRegenera()
{
    const QString out = arquivo("amostra.car");
    const TestTools::ToolRun run = TestTools::runTool(TestTools::python(),
        {TestTools::sourcePath("standin/samples/generate_car_sample.py"),
            TestTools::sourcePath("standin/samples/fazenda-santa-helena.json"), out});
    QVERIFY2(run.ok(), run.err.constData());
    QFile a(out), b(TestTools::sourcePath("standin/samples/fazenda-santa-helena.car"));
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    QString erro;
    const ZipContents gerado = ZipRead::all(a.readAll(), &erro);
    QVERIFY2(erro.isEmpty() && gerado.size() == 2, qPrintable(erro));
    QVERIFY(gerado == ZipRead::all(b.readAll(), &erro));
}

// Degrees to the drawing and back through the registry export's inverse, within a millimetre,
// across the zone and beyond its edges, at Brazil's latitudes.
void TstImportarCar::idaEVolta_data()
{
    QTest::addColumn<double>("e");
    QTest::addColumn<double>("n");
    QTest::addColumn<int>("zone");
    QTest::newRow("central meridian") << 500000.0 << 7400000.0 << 23;
    QTest::newRow("zone 22, west") << 210000.0 << 7180000.0 << 22;
    QTest::newRow("zone 24, past the east edge") << 870000.0 << 8560000.0 << 24;
    QTest::newRow("near the equator") << 640000.0 << 9999000.0 << 20;
    QTest::newRow("far south") << 330000.0 << 6280000.0 << 22;
}

void TstImportarCar::idaEVolta()
{
    QFETCH(double, e);
    QFETCH(double, n);
    QFETCH(int, zone);
    const QPointF metros(e, n);
    const QPointF graus = ShpExport::utmSouthToLonLat(metros, zone);
    const QPointF volta = host_->geographicToUtm(graus, zone);
    QVERIFY2(std::hypot(volta.x() - e, volta.y() - n) < 0.001,
        qPrintable(QStringLiteral("(%1, %2)").arg(volta.x(), 0, 'f', 5).arg(volta.y(), 0, 'f', 5)));
    // And against PROJ, which the registry's programs use.
    const TestTools::ToolRun r
        = TestTools::runTool("cs2cs", {"-f", "%.10f", QString("EPSG:%1").arg(31960 + zone), "EPSG:4674"},
            QString("%1 %2\n").arg(e, 0, 'f', 4).arg(n, 0, 'f', 4).toUtf8());
    QVERIFY2(r.ok(), r.err.constData());
    const QStringList parts = QString::fromUtf8(r.out).simplified().split(' ');
    QVERIFY(parts.size() >= 2);
    const QPointF proj(parts[1].toDouble(), parts[0].toDouble());  // PROJ writes latitude first
    const QPointF deProj = host_->geographicToUtm(proj, zone);
    QVERIFY2(std::hypot(deProj.x() - e, deProj.y() - n) < 0.001,
        qPrintable(QStringLiteral("(%1, %2)").arg(deProj.x(), 0, 'f', 5).arg(deProj.y(), 0, 'f', 5)));
}

// Small archives that declare or hold far more than any property: each is refused with what was
// too large, from the central directory before anything is decoded, or imported, and none
// decodes what the import does not need. Generated here rather than kept: some declare 1.3 GB.
void TstImportarCar::arquivosHostis_data()
{
    // 60,000 holes; a quarter under the sanitizers, where the cuts alone would take most of a
    // minute (bench_keyhole times the full size).
    const int kFuros = TestTools::kSanitized ? 15000 : 60000;
    QTest::addColumn<QString>("arquivo");
    QTest::addColumn<QString>("mensagem");  // empty: imported
    QTest::addColumn<int>("vertices");  // of the perimeter's one ring, when imported
    const QString nome = QString::fromLatin1(kSp);
    const QJsonObject principal {{"name", nome}, {"text", QString::fromUtf8(documento(geoCompleto()))}};
    auto documentoDe = [&](const char* tipo, int n) {
        return QJsonObject {{"name", nome}, {"document", QJsonObject {{QString::fromLatin1(tipo), n}}}};
    };
    QJsonArray zeros;
    for (int i = 0; i < 5; ++i)
        zeros.append(QJsonObject {{"name", QStringLiteral("zeros%1.bin").arg(i)}, {"zeros", 255 << 20}});
    const QList<QPair<QString, QJsonArray>> planos {
        {arquivo("json-250mb.car"), {QJsonObject {{"name", nome}, {"filler", 250000000}}}},
        {arquivo("json-250mb-antes.car"), {QJsonObject {{"name", "anexo.json"}, {"filler", 250000000}}, principal}},
        {arquivo("zeros.car"), zeros + principal},
        {arquivo("milhao.car"), {documentoDe("points", 1000000)}},
        {arquivo("temas.car"), {documentoDe("themes", 50000)}},
        {arquivo("furos.car"), {documentoDe("holes", kFuros)}},
    };
    QVERIFY(escreverPlanos(planos));
    const auto recusa = [](const char* texto) { return QString::fromUtf8(texto); };
    QTest::newRow("a 250 MB JSON entry") << "json-250mb.car"
                                         << recusa("A entrada sp-3550308-0F1E2D3C4B5A.json do arquivo tem mais de 32 "
                                                   "MiB descomprimida, grande demais para os desenhos de um imóvel, e "
                                                   "não foi lida. Envie este arquivo para o suporte da Lunobra "
                                                   "conferir o formato do estado.")
                                         << 0;
    QTest::newRow("a 250 MB JSON entry before the main document") << "json-250mb-antes.car" << QString() << 11;
    QTest::newRow("five 255 MiB entries of zeros")
        << "zeros.car"
        << recusa("O conteúdo do arquivo é grande demais para um .ret ou .car do CAR: as suas entradas somam mais de "
                  "256 MiB descomprimidas. Confira se escolheu o arquivo certo.")
        << 0;
    QTest::newRow("a million points") << "milhao.car"
                                      << recusa("O arquivo tem mais de 500 mil vértices, muito além dos desenhos de "
                                                "um imóvel. Envie este arquivo para o suporte da Lunobra conferir o "
                                                "formato do estado.")
                                      << 0;
    QTest::newRow("50,000 distinct themes") << "temas.car"
                                            << recusa("O arquivo tem mais de mil temas, muito além dos de um imóvel. "
                                                      "Envie este arquivo para o suporte da Lunobra conferir o "
                                                      "formato do estado.")
                                            << 0;
    // Each hole joins the ring with its four vertices and the two ends of its cut; the corner the
    // first cut starts from comes back at the ring's end.
    QTest::newRow("one polygon with many holes") << "furos.car" << QString() << 5 + kFuros * 6;
}

void TstImportarCar::arquivosHostis()
{
    QFETCH(QString, arquivo);
    QFETCH(QString, mensagem);
    QFETCH(int, vertices);
    QVERIFY(QFileInfo(this->arquivo(arquivo)).size() < (4 << 20));
    Standin::Desenho* d = host_->openDrawing();
    d->setUtmZone(23);
    host_->answerOpenFile(this->arquivo(arquivo));
    verdantiImportarCar(host_.get());
    if (!mensagem.isEmpty()) {
        QCOMPARE(host_->prompts().last().text, mensagem);
        QVERIFY(d->layers().isEmpty());
        return;
    }
    QVERIFY2(host_->prompts().last().text.contains(QString::fromUtf8("importado no desenho")),
        qPrintable(host_->prompts().last().text));
    const ZavriRings perimetro = d->entitiesOn("CAR - AREA_IMOVEL");
    QCOMPARE(perimetro.size(), 1);
    QCOMPARE(perimetro[0].size(), vertices);
}

// Holes that all but touch: a corner one double off a side a kilometre long. The side, drawn in
// metres, is the straight line between its converted ends, which passes millimetres from where the
// side's own points land; unless the corner is a vertex of the side in the drawing too, it falls on
// the wrong hand of it and the ring drawn crosses itself. An exact oracle (Python's fractions) finds
// no two sides of the drawing's ring crossing, and its area is GEOS's after PROJ's projection of
// the vertices, but for the sliver the side gains by bending through the corner's point: under half
// the side's kilometre times the centimetre a side's points can lie off its chord.
void TstImportarCar::furosRentes_data()
{
    QTest::addColumn<QJsonObject>("poligono");
    const double norte = std::nextafter(-23.29, -90.0), sul = std::nextafter(-23.298, -90.0);
    const QJsonArray fora = posicoes({{-45.5, -23.3}, {-45.49, -23.3}, {-45.49, -23.29}, {-45.5, -23.29}, {-45.5, -23.3}});
    QTest::newRow("a hole's corner a double inside the outer ring's north side")
        << geo("Polygon",
               QJsonArray {fora, posicoes({{-45.4951, norte}, {-45.493, -23.294}, {-45.497, -23.294}, {-45.4951, norte}})});
    // The north side, a kilometre long, lands some 9 mm off the straight line between its corners
    // in metres: corners inside it by less than that fall outside the line, and are shared up to
    // 2 mm (here 33 µm and 1.1 mm).
    for (const double inside : {3e-10, 1e-8})
        QTest::newRow(qPrintable(QStringLiteral("a hole's corner %1° inside the outer ring's north side").arg(inside)))
            << geo("Polygon", QJsonArray {fora, posicoes({{-45.4951, -23.29 - inside}, {-45.493, -23.294},
                                                          {-45.497, -23.294}, {-45.4951, -23.29 - inside}})});
    QTest::newRow("a hole's corner a double below another hole's south side")
        << geo("Polygon",
               QJsonArray {fora,
                   posicoes({{-45.498, -23.298}, {-45.498, -23.294}, {-45.494, -23.294}, {-45.494, -23.298},
                       {-45.498, -23.298}}),
                   posicoes({{-45.4961, sul}, {-45.497, -23.2995}, {-45.495, -23.2995}, {-45.4961, sul}})});
}

void TstImportarCar::furosRentes()
{
    QFETCH(QJsonObject, poligono);
    QVERIFY(escreverZips({{arquivo("rente.car"),
        {{"SP-3550308-ABCDEF0123.json", documento(QJsonArray {feicao("AREA_IMOVEL", poligono, 1)})}}}}));
    Standin::Desenho* d = host_->openDrawing();
    host_->answerOpenFile(arquivo("rente.car"));
    host_->answerUtmZone(23);
    verdantiImportarCar(host_.get());
    const ZavriRings aneis = d->entitiesOn("CAR - AREA_IMOVEL");
    QCOMPARE(aneis.size(), 1);
    QJsonArray anel;
    for (const QPointF& p : aneis[0])
        anel.append(QJsonArray {p.x(), p.y()});
    const TestTools::ToolRun r = TestTools::runPython(
        "import sys, json\nfrom fractions import Fraction as F\nfrom osgeo import ogr, osr\n"
        "doc = json.loads(sys.stdin.read())\n"
        "pts = [(F(x), F(y)) for x, y in doc['anel']]\n"
        "if pts[0] != pts[-1]: pts.append(pts[0])\n"
        "def o(a, b, c):\n"
        "    v = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])\n"
        "    return (v > 0) - (v < 0)\n"
        "n = len(pts) - 1\n"
        "cross = 0\n"
        "for i in range(n):\n"
        "    for j in range(i + 1, n):\n"
        "        a, b, c, e = pts[i], pts[i + 1], pts[j], pts[j + 1]\n"
        "        if o(a, b, c) * o(a, b, e) < 0 and o(c, e, a) * o(c, e, b) < 0:\n"
        "            cross += 1\n"
        "g = ogr.CreateGeometryFromJson(json.dumps(doc['poligono']))\n"
        "s = osr.SpatialReference(); s.ImportFromEPSG(4674); s.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)\n"
        "t = osr.SpatialReference(); t.ImportFromEPSG(31983)\n"
        "g.Transform(osr.CoordinateTransformation(s, t))\n"
        "print(json.dumps({'cross': cross, 'area': g.GetArea()}))",
        {}, QJsonDocument(QJsonObject {{"anel", anel}, {"poligono", poligono}}).toJson());
    QVERIFY2(r.ok(), r.err.constData());
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(o["cross"].toInt(), 0);
    const double area = std::abs(Geometria::signedArea(aneis[0]));
    QVERIFY2(std::abs(area - o["area"].toDouble()) < 5,
        qPrintable(QStringLiteral("%1 m² against GEOS %2 m²").arg(area, 0, 'f', 4).arg(o["area"].toDouble(), 0, 'f', 4)));
}

QTEST_MAIN(TstImportarCar)
#include "tst_importarcar.moc"

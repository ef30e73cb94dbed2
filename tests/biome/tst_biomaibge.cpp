// The "Baixar do IBGE" button against a loopback file server that the suite starts
// itself (HTTPS with a certificate authority made for the run, plus a second HTTPS
// port and a plain HTTP port for redirects): the folder tree of year folders, every
// failure the user is told about, the faults of hostile links and the cancel.
#include "biome/BiomaIbge.h"
#include "JanelaBioma.h"
#include "module/PluginTema.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProgressDialog>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <sys/inotify.h>
#include <unistd.h>
#endif

using namespace JanelaBioma;

namespace {

// It is also how long the server holds back the rest of a "parado" or "gigante" answer, so it must
// stay longer than the inactivity limits used below, the longest being 60 s.
constexpr int kVidaServidorS = 120;  // the server ends itself after this, whatever happens here

// Serves `root`; a directory answers with its index.html. Names that hold a fault word
// misbehave as the suite needs.
const char* kServidor = R"PY(
import gzip, http.server, os, ssl, sys, threading, time, urllib.parse
root, cert, key, vida = os.path.realpath(sys.argv[1]), sys.argv[2], sys.argv[3], float(sys.argv[4])
threading.Timer(vida, lambda: os._exit(0)).start()
portas = {}
bomba = gzip.compress(b"\0" * (32 << 20), 9)  # 32 KiB that grow a thousandfold
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def ir(self, codigo, destino):
        self.send_response(codigo); self.send_header("Location", destino)
        self.send_header("Content-Length", "0"); self.end_headers()
    def do_GET(self):
        cru = urllib.parse.urlsplit(self.path).path
        path = urllib.parse.unquote(cru)
        nome = path.rstrip("/").rsplit("/", 1)[-1]
        if "rebaixa" in nome:
            return self.ir(301, "http://127.0.0.1:%d%s" % (portas["http"], cru.replace("rebaixa", "250mil")))
        if "bomba" in nome:
            corpo = bomba
            self.send_response(200); self.send_header("Content-Type", "application/zip")
            self.send_header("Content-Encoding", "gzip"); self.send_header("Content-Length", str(len(corpo)))
            self.end_headers(); self.wfile.write(corpo); return
        if "outraporta" in nome:
            return self.ir(302, "https://127.0.0.1:%d%s" % (portas["https2"], cru.replace("outraporta", "250mil")))
        if "semfim" in path and path.endswith("/"):
            self.send_response(200); self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Connection", "close"); self.end_headers(); self.close_connection = True
            bloco, fim = b'<a href="Biomas_250mil.zip">Biomas_250mil.zip</a>\n' * 2048, time.time() + vida
            try:
                while time.time() < fim: self.wfile.write(bloco)
            except OSError: pass
            return
        fs = os.path.realpath(os.path.join(root, path.lstrip("/")))
        if os.path.isdir(fs): fs = os.path.join(fs, "index.html")
        if not fs.startswith(root + os.sep) or not os.path.isfile(fs):
            self.send_response(404); self.send_header("Content-Length", "0"); self.end_headers(); return
        data = b"" if "vazio" in nome else open(fs, "rb").read()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8" if fs.endswith(".html") else "application/zip")
        self.send_header("Content-Length", str(2**31 if "gigante" in nome else len(data)))
        self.end_headers()
        if "parado" in path:
            self.wfile.write(data[: len(data) // 2]); self.wfile.flush(); time.sleep(vida); return
        if "gigante" in nome:
            self.wfile.write(b"\0" * 65536); self.wfile.flush(); time.sleep(vida); return
        if "lento" in nome:
            passo = len(data) // 12 + 1
            for i in range(0, len(data), passo):
                self.wfile.write(data[i : i + passo]); self.wfile.flush(); time.sleep(0.1)
            return
        self.wfile.write(data)
def servir(nome, tls):
    s = http.server.ThreadingHTTPServer(("127.0.0.1", 0), H)
    if tls:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); ctx.load_cert_chain(cert, key)
        s.socket = ctx.wrap_socket(s.socket, server_side=True)
    portas[nome] = s.server_address[1]
    threading.Thread(target=s.serve_forever, daemon=True).start()
servir("https", True); servir("https2", True); servir("http", False)
print(portas["https"], portas["http"], portas["https2"], flush=True)
threading.Event().wait()
)PY";

// Ends the messages about the network and about the content of the archive; failures to write end
// with the text below it instead.
const QString kRodape = QStringLiteral("\nConfira a internet ou use Escolher... com um arquivo já baixado.");
const QString kRodapeDisco = QStringLiteral(
    "\nConfira o disco (espaço livre e permissão de gravação) ou use Escolher... com um arquivo já baixado.");

// Builds a folder listing as a web server gives it. The link goes in unescaped and in a single
// arg() call, so a link such as "x%5C..%5Cbioma.zip" keeps its percent codes.
QString pagina(const QStringList& links)
{
    QString t = QStringLiteral("<html><body><h1>Index</h1>\n");
    for (const QString& l : links)
        t += QStringLiteral("<a href=\"%1\">%1</a><br>\n").arg(l);
    return t + QStringLiteral("</body></html>\n");
}

// Creates the parent folders first. A folder that could not be made shows up as a failed open, and
// a short write also gives false.
bool gravar(const QString& caminho, const QByteArray& dados)
{
    QDir().mkpath(QFileInfo(caminho).path());
    QFile f(caminho);
    return f.open(QIODevice::WriteOnly) && f.write(dados) == dados.size();
}

// Gives an empty array for a missing file as well as for an empty one, so callers compare the
// content or check that it is not empty.
QByteArray ler(const QString& caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// The certificates, the served tree and the server process last for the whole suite, while the
// data folder, the settings and the host are new for each data row. A test opens the window with
// janela() on one folder of the tree, and that folder's name chooses the fault it meets.
class TestBiomaIbge : public QObject {
    Q_OBJECT

    QTemporaryDir raiz_;    // what the server serves
    QTemporaryDir locais_;  // a local map that only a file: link reaches
    QProcess servidor_;
    // Both stay 0 until the server has printed its ports. It binds to port 0, so the system picks
    // free ones and parallel runs do not collide.
    int https_ = 0, http_ = 0;
    QByteArray mapa_;  // a valid biome archive around the property
    QStringList tamanhosCortes_;  // the .shp's length, where it was cut, the .dbf's whole and cut lengths
    std::unique_ptr<QTemporaryDir> dados_;
    std::unique_ptr<Standin::SettingsFolder> settings_;
    std::unique_ptr<Standin::Host> host_;

    // The slash at the end matters: relative links of a listing resolve inside the folder only
    // when its address ends with one.
    QString base(const QString& pasta) const { return QStringLiteral("https://127.0.0.1:%1/%2/").arg(https_).arg(pasta); }
    // Worked out at each call and not stored, because init() moves the data folder for every test
    // and the path also depends on the application names set in initTestCase().
    QString pastaBiomas() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Biomas");
    }
    // Lists folders as well as files, so a stray folder would also be noticed. A data folder that
    // does not exist gives an empty list, the same as an empty one.
    QStringList guardados() const { return QDir(pastaBiomas()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot); }
    // The path is relative to the server's root; folders in between are created by gravar().
    void servir(const QString& rel, const QByteArray& dados) { QVERIFY(gravar(raiz_.filePath(rel), dados)); }

    // Opens the window with no map stored, unless the test stored one before. The drawing is a 200
    // m square centred on E0, N0, so it lies half on each side of the line between the two biomes.
    BiomaDialog* janela(const QString& pasta)
    {
        // Points the download at the loopback server. It is set before the window opens and before
        // the download starts, so no test reaches the real service.
        QSettings().setValue("Verdanti/biomaUrlPasta", base(pasta));
        host_->openDrawing(desenho(E0 - 100, N0 - 100, 200));
        return abrir(*host_);
    }

private slots:
    void initTestCase()
    {
        // Both names become part of the settings and data paths, so they are set before anything
        // asks for either.
        QCoreApplication::setOrganizationName("Zavrida");
        QCoreApplication::setApplicationName("Zavrida");
        QVERIFY(raiz_.isValid() && locais_.isValid());
        const QString d = raiz_.path();

        // A certificate authority for this run only, and the server's certificate for 127.0.0.1.
        const QString ext = d + "/ext.cnf";
        QVERIFY(gravar(ext, "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"));
        const QList<QStringList> passos{
            {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             d + "/ca.key", "-out", d + "/ca.pem", "-days", "2", "-subj", "/CN=Verdanti teste CA", "-addext",
             "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
            {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", d + "/srv.key",
             "-out", d + "/srv.csr", "-subj", "/CN=127.0.0.1"},
            {"x509", "-req", "-in", d + "/srv.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key", "-CAcreateserial",
             "-out", d + "/srv.pem", "-days", "2", "-extfile", ext}};
        // The order counts: the first run makes the authority, the second the server's key and
        // request, and the third signs that request with the authority's key. "-nodes" leaves the
        // keys without a password, so nothing waits for input.
        for (const QStringList& p : passos) {
            const TestTools::ToolRun r = TestTools::runTool("openssl", p, {}, 60000);
            QVERIFY2(r.ok(), r.err.constData());
        }
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // The new authority is added to the system's own, and the default configuration applies to
        // the whole process. Without it the downloads would fail in the TLS handshake before
        // reaching the fault under test.
        ssl.addCaCertificates(QSslCertificate::fromPath(d + "/ca.pem"));
        QSslConfiguration::setDefaultConfiguration(ssl);

        // The maps: a valid one around the property, one of five records to be cut, a point
        // map, a projected one.
        const QJsonArray mapas{
            QJsonObject{{"arquivo", "dois.zip"},
                        {"feicoes", QJsonArray{feicao("Cerrado", meiaCaixa(true)), feicao("Mata Atlântica", meiaCaixa(false))}}},
            QJsonObject{{"arquivo", "cinco.zip"},
                        {"feicoes", QJsonArray{feicao("Cerrado", meiaCaixa(true)), feicao("Mata Atlântica", meiaCaixa(false)),
                                               feicao("Pampa", QJsonArray{anelUtm(E0 + 9000, N0, 100, 100)}),
                                               feicao("Pantanal", QJsonArray{anelUtm(E0 + 9500, N0, 100, 100)}),
                                               feicao("Caatinga", QJsonArray{anelUtm(E0 + 9900, N0, 100, 100)})}}},
            QJsonObject{{"arquivo", "projetado.zip"},
                        {"epsg", 31983},
                        {"feicoes", QJsonArray{feicao("Cerrado", QJsonArray{QJsonArray{QJsonArray{E0, N0}, QJsonArray{E0 + 1000, N0}, QJsonArray{E0 + 1000, N0 + 1000}}})}}}};
        // In "cinco.zip" the last three biomes lie 9 km or more east of the property, so they only
        // add records to cut. "projetado.zip" holds UTM metres, which is what the check for
        // degrees must refuse.
        QString falha = escreverMapas(locais_.path(), mapas);
        QVERIFY2(falha.isEmpty(), qPrintable(falha));
        // The point lies in degrees in EPSG:4674, so the type of geometry is the only thing wrong
        // with this map. Setting `ds` to None closes the dataset, and the files are complete only
        // after that.
        const TestTools::ToolRun pontos = TestTools::runPython(R"PY(
import os, sys, tempfile, zipfile
from osgeo import ogr, osr
tmp = tempfile.mkdtemp(); srs = osr.SpatialReference(); srs.ImportFromEPSG(4674)
ds = ogr.GetDriverByName("ESRI Shapefile").CreateDataSource(os.path.join(tmp, "pontos.shp"))
layer = ds.CreateLayer("pontos", srs, ogr.wkbPoint)
f = ogr.Feature(layer.GetLayerDefn()); f.SetGeometry(ogr.CreateGeometryFromWkt("POINT (-45 -23.5)")); layer.CreateFeature(f)
ds = None
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for e in sorted(os.listdir(tmp)): z.write(os.path.join(tmp, e), e)
)PY", {locais_.filePath("pontos.zip")});
        QVERIFY2(pontos.ok(), pontos.err.constData());
        // The five-record map cut as a failed transfer or a damaged copy on the server leaves it,
        // each still a sound ZIP: the .shp cut at 60 %; the same with its header's length made
        // to match; the .dbf saying and holding one record less; the .dbf cut inside its
        // fourth record; whole lengths, but the first record's part index past its start.
        const TestTools::ToolRun cortes = TestTools::runPython(R"PY(
import os, struct, sys, zipfile
pasta = sys.argv[1]
with zipfile.ZipFile(os.path.join(pasta, "cinco.zip")) as z:
    partes = {n: z.read(n) for n in z.namelist()}
shp = next(n for n in partes if n.endswith(".shp")); dbf = shp[:-4] + ".dbf"
def gravar(nome, trocas):
    with zipfile.ZipFile(os.path.join(pasta, nome), "w", zipfile.ZIP_DEFLATED) as z:
        for n, b in partes.items(): z.writestr(n, trocas.get(n, b))
s, d = partes[shp], partes[dbf]
corte = int(len(s) * 0.6) // 2 * 2
cabeca, registro = struct.unpack("<H", d[8:10])[0], struct.unpack("<H", d[10:12])[0]
gravar("shp60.zip", {shp: s[:corte]})
gravar("registro.zip", {shp: s[:24] + struct.pack(">i", corte // 2) + s[28:corte]})
gravar("dbfmenos.zip", {dbf: d[:4] + struct.pack("<I", 4) + d[8:cabeca + 4 * registro]})
gravar("dbfcortado.zip", {dbf: d[: cabeca + 3 * registro + registro // 2]})
gravar("indice.zip", {shp: s[:152] + struct.pack("<i", 1) + s[156:]})
print(len(s), corte, cabeca + 5 * registro, cabeca + 3 * registro + registro // 2)
)PY", {locais_.path()});
        // The cut is rounded down to an even size because the .shp header counts its length in
        // 16-bit words, big-endian at byte 24. The .dbf keeps its record count at byte 4,
        // little-endian. The first part index sits at 100 (file header) + 8 (record header) + 44
        // (type, box and two counts) = byte 152.
        QVERIFY2(cortes.ok(), cortes.err.constData());
        // The four numbers are, in order, the %1 to %4 of the messages in mapaIncompleto_data().
        tamanhosCortes_ = QString::fromLatin1(cortes.out).simplified().split(' ');
        QCOMPARE(tamanhosCortes_.size(), 4);
        // These folders get no index.html, so the listing answers 404 and the download falls back
        // on the default name, Biomas_250mil.zip.
        for (const char* c : {"shp60", "registro", "dbfmenos", "dbfcortado", "indice"})
            servir(QStringLiteral("cortado_%1/Biomas_250mil.zip").arg(c), ler(locais_.filePath(QString(c) + ".zip")));
        mapa_ = ler(locais_.filePath("dois.zip"));
        QVERIFY(!mapa_.isEmpty());
        // The year 2030 is newer than that of the other archives, so this copy would win if the
        // file: link in "esquema" were followed.
        QVERIFY(QFile::copy(locais_.filePath("dois.zip"), locais_.filePath("bioma_2030.zip")));

        // The tree: a root with a 2019 archive and year folders, 2024 the newest that
        // answers; then one folder per fault.
        servir("arvore/index.html", pagina({"Biomas_250mil_2019.zip", "lm_bioma_municipios_2024.zip", "docs/", "2019/",
                                            "2025/", "2024/"}).toUtf8());
        // The root lists "2025/", but that folder is never made, so it answers 404 and 2024 is the
        // next to try. The second archive here, also of 2024, is there to be passed over.
        servir("arvore/2024/index.html", pagina({"Biomas_250mil_2024.zip", "bioma_dominio_2024.zip"}).toUtf8());
        servir("arvore/2024/Biomas_250mil_2024.zip", mapa_);
        servir("arvore/2019/index.html", pagina({"Biomas_250mil_2019.zip"}).toUtf8());
        // Only the archive and no index.html, the folder for tests that want a plain download
        // under the default name.
        servir("sem_lista/Biomas_250mil.zip", mapa_);
        servir("devagar/index.html", pagina({"Biomas_250mil_lento.zip"}).toUtf8());
        // A name with "lento" is sent in at most 12 pieces, 0.1 s apart. That is about 1.2 s in
        // all, longer than the 400 ms limit of its row, though no single pause comes near it.
        servir("devagar/Biomas_250mil_lento.zip", mapa_);
        servir("porta/index.html", pagina({"Biomas_outraporta.zip"}).toUtf8());
        // The link says "outraporta", and the server redirects it to this name on the second HTTPS
        // port. The file must still be stored under the name in the link.
        servir("porta/Biomas_250mil.zip", mapa_);
        servir("travessia/index.html", pagina({"x%5C..%5C..%5Cbioma_2024.zip"}).toUtf8());
        // %5C decodes to a backslash, which is an ordinary character in a Linux file name, so the
        // server really finds this file. The stored name must be just the part after the last
        // separator.
        servir("travessia/x\\..\\..\\bioma_2024.zip", mapa_);
        servir("esquema/index.html",
               pagina({"file:" + locais_.filePath("bioma_2030.zip"), "Biomas_250mil.zip"}).toUtf8());
        servir("esquema/Biomas_250mil.zip", mapa_);
        servir("silencio/index.html", pagina({"Biomas_250mil_parado.zip"}).toUtf8());
        // The server sends half of the archive and then holds the connection open, which gives
        // both a stall in the middle and a known amount of data on disk.
        servir("silencio/Biomas_250mil_parado.zip", mapa_);
        servir("enorme/index.html", pagina({"Biomas_gigante.zip"}).toUtf8());
        // The header announces 2^31 bytes, or 2 GiB, and only 64 KiB follow, so the limit is
        // tested without moving that much data.
        servir("enorme/Biomas_gigante.zip", mapa_);
        servir("oco/index.html", pagina({"Biomas_vazio.zip"}).toUtf8());
        // The server answers with no bytes at all, but the file must exist, otherwise the answer
        // would be a 404.
        servir("oco/Biomas_vazio.zip", mapa_);
        servir("inseguro/index.html", pagina({"Biomas_rebaixa.zip"}).toUtf8());
        // The target of the redirect exists, so a refused step from HTTPS to HTTP is the only
        // reason for this download to fail.
        servir("inseguro/Biomas_250mil.zip", mapa_);
        servir("ausente/index.html", pagina({"Biomas_250mil.zip"}).toUtf8());
        servir("naozip/Biomas_250mil.zip", "isto não é um arquivo zip");
        servir("pontos/Biomas_250mil.zip", ler(locais_.filePath("pontos.zip")));
        servir("projetado/Biomas_250mil.zip", ler(locais_.filePath("projetado.zip")));
        // Here the word "parado" is in the folder's name, so the listing itself stalls halfway.
        servir("parado_lista/index.html", pagina({"Biomas_250mil.zip"}).toUtf8());
        servir("parado_lista/Biomas_250mil.zip", mapa_);
        // The http: link carries the newest year, 2032, and would be chosen if its scheme were not
        // checked first.
        servir("rejeitado/index.html", pagina({"http:bioma_2032.zip", "Biomas_250mil_2019.zip"}).toUtf8());
        servir("rejeitado/Biomas_250mil_2019.zip", mapa_);
        servir("oculto/index.html", pagina({"x%2F.bioma.zip"}).toUtf8());
        // The link decodes to "x/.bioma.zip", whose last part begins with a dot. The file exists
        // on the server, so taking the default name instead is the program's choice and not the
        // result of a 404.
        servir("oculto/x/.bioma.zip", mapa_);
        servir("oculto/Biomas_250mil.zip", mapa_);
        // Oversized listings: a year folder, passed over for the next; the root, passed over
        // for the default archive; a folder where nothing else is offered.
        servir("pasta_grande/index.html", pagina({"Biomas_250mil_2019.zip", "2024_semfim/", "2022/"}).toUtf8());
        servir("pasta_grande/2022/index.html", pagina({"Biomas_250mil_2022.zip"}).toUtf8());
        servir("pasta_grande/2022/Biomas_250mil_2022.zip", mapa_);
        servir("pasta_grande/Biomas_250mil_2019.zip", mapa_);
        // The endless answer is given only to addresses ending in a slash, so this archive is
        // served normally once the listing has been given up.
        servir("raiz_grande_semfim/Biomas_250mil.zip", mapa_);
        servir("so_pasta_grande/index.html", pagina({"2024_semfim/"}).toUtf8());
        servir("compressao/index.html", pagina({"Biomas_250mil_bomba.zip"}).toUtf8());
        // The server sends about 32 KiB of gzip that open into 32 MiB of zeros. It answers by the
        // name before it looks for the file, so this content is never sent.
        servir("compressao/Biomas_250mil_bomba.zip", mapa_);

        // The server's errors go straight to the test's own error output, while standard output
        // stays apart for the line with the ports.
        servidor_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        servidor_.start(TestTools::python(), {"-c", QString::fromUtf8(kServidor), d, d + "/srv.pem", d + "/srv.key",
                                              QString::number(kVidaServidorS)});
        QVERIFY(servidor_.waitForStarted(30000));
        // Waits for a whole line, since the ports may arrive in pieces. If the server dies or
        // stays silent the loop ends, the line read is empty and the count of 3 below fails.
        while (!servidor_.canReadLine() && servidor_.waitForReadyRead(30000)) {
        }
        // The last item keeps the line's newline and is only counted; the test uses the first port
        // and checks the second.
        const QStringList portas = QString::fromLatin1(servidor_.readLine()).split(' ');
        QCOMPARE(portas.size(), 3);
        https_ = portas[0].toInt();
        http_ = portas[1].toInt();
        QVERIFY(https_ > 0 && http_ > 0);
    }
    void cleanupTestCase()
    {
        // The server waits forever by design, so it has to be killed. Waiting for its end keeps
        // the QProcess from being destroyed while it still runs.
        servidor_.kill();
        servidor_.waitForFinished(10000);
    }
    void init()
    {
        dados_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dados_->isValid());
        // On Linux QStandardPaths reads this variable at each call, so every test gets an empty
        // data folder and the user's own is left alone.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dados_->path()));
        settings_ = std::make_unique<Standin::SettingsFolder>();
        host_ = std::make_unique<Standin::Host>();
    }
    void cleanup()
    {
        // The host and its window go first and the folders last, so that whatever closing them
        // still does finds the settings and the data folder in place.
        host_.reset();
        assentar();
        settings_.reset();
        dados_.reset();
    }

    // Each download ends in the data folder under the name the server's link gives,
    // whichever way it arrived; nothing else is left there.
    void sucesso_data()
    {
        QTest::addColumn<QString>("pasta");
        // The longest silence allowed, in milliseconds, and not a limit on the whole download: the
        // slow row takes longer than its 400.
        QTest::addColumn<int>("inatividade");
        QTest::addColumn<QString>("nome");
        QTest::newRow("pasta do ano mais novo") << "arvore" << 300 << "Biomas_250mil_2024.zip";
        QTest::newRow("sem listagem: o nome padrão") << "sem_lista" << 300 << "Biomas_250mil.zip";
        QTest::newRow("devagar mas sem parar") << "devagar" << 400 << "Biomas_250mil_lento.zip";
        QTest::newRow("desvio para outra porta") << "porta" << 300 << "Biomas_outraporta.zip";
        QTest::newRow("separadores no link") << "travessia" << 300 << "bioma_2024.zip";
        QTest::newRow("link file: fica de fora") << "esquema" << 300 << "Biomas_250mil.zip";
        QTest::newRow("link http: recusado não ganha") << "rejeitado" << 300 << "Biomas_250mil_2019.zip";
        QTest::newRow("nome oculto: o nome padrão") << "oculto" << 300 << "Biomas_250mil.zip";
        QTest::newRow("pasta grande demais: a seguinte") << "pasta_grande" << 300 << "Biomas_250mil_2022.zip";
        QTest::newRow("raiz grande demais: o nome padrão") << "raiz_grande_semfim" << 300 << "Biomas_250mil.zip";
    }
    void sucesso()
    {
        QFETCH(QString, pasta);
        QFETCH(int, inatividade);
        QFETCH(QString, nome);
        BiomaDialog* d = janela(pasta);
        QVERIFY(d);
        // No result yet: no map is stored at this point, so the two rows checked at the end can
        // only come from the download.
        QVERIFY(linhasDaTabela(d).isEmpty());
        const QString destino = pastaBiomas() + "/" + nome;
        // Some content that differs from mapa_, so the comparison below tells a replaced file from
        // one left alone.
        QVERIFY(gravar(destino, "a cópia anterior"));  // a later download of the same name replaces it

        // Called directly and not through the button, so that the limit can be short. It returns
        // only when the download has ended, well or badly.
        Bioma::baixarDoIbge(d, inatividade);

        // An exact list of one name also shows that the temporary "baixando_" file is gone.
        QCOMPARE(guardados(), QStringList{nome});
        QCOMPARE(ler(destino), mapa_);
        QCOMPARE(d->estado()->arquivoBiomas, destino);
        QCOMPARE(QSettings().value("Verdanti/biomaArquivo").toString(), destino);
        QCOMPARE(host_->statusMessages().last(), "Bioma do Imóvel — limite dos biomas baixado do IBGE: " +
                                                      QDir::toNativeSeparators(destino));
        // Cerrado and Mata Atlântica, one row each: the window recalculates by itself, with no
        // further click.
        QCOMPARE(linhasDaTabela(d).size(), 2);
        QCOMPARE(QDir(dados_->path()).entryList(QDir::Files), QStringList());
    }

    // The button itself runs the download, with the real inactivity limit.
    void botao()
    {
        BiomaDialog* d = janela("arvore");
        QVERIFY(d);
        auto* b = d->findChild<QPushButton*>("biomaBaixarIbge");
        QVERIFY(b && b->isEnabled());
        // The click handler runs inside this call, so the download is over when the next line
        // reads the state.
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(d->estado()->arquivoBiomas, pastaBiomas() + "/Biomas_250mil_2024.zip");
    }

    // Each failure the user is told about; the window, the settings and the data folder keep what they had.
    void falha_data()
    {
        QTest::addColumn<QString>("pasta");
        QTest::addColumn<QString>("arquivo");
        // A %1 here stands for the full address, the folder's base plus `arquivo`. `fim` is what
        // must come right before the footer; the text between the two is left free.
        QTest::addColumn<QString>("inicio");
        QTest::addColumn<QString>("fim");
        const QString ingrau =
            "o arquivo baixado não é o limite dos biomas (as coordenadas do arquivo não estão em graus (use o arquivo "
            "do IBGE em SIRGAS 2000 geográfico))";
        QTest::newRow("parou de responder") << "silencio" << "Biomas_250mil_parado.zip" << "não foi possível baixar %1: "
                                            << "o servidor do IBGE parou de responder";
        QTest::newRow("mais de 1 GiB") << "enorme" << "Biomas_gigante.zip" << "não foi possível baixar %1: "
                                       << "o arquivo passa de 1 GiB";
        QTest::newRow("vazio") << "oco" << "Biomas_vazio.zip" << "não foi possível baixar %1: "
                               << "arquivo vazio";
        // The network library's own wording ends the message, so only its last words are asked
        // for. The "redirect" row below does the same.
        QTest::newRow("404") << "ausente" << "Biomas_250mil.zip" << "não foi possível baixar %1: "
                             << "Not Found";
        QTest::newRow("de HTTPS para HTTP") << "inseguro" << "Biomas_rebaixa.zip" << "não foi possível baixar %1: "
                                            << "redirect";
        QTest::newRow("não é zip") << "naozip" << "Biomas_250mil.zip"
                                   << "o arquivo baixado não é o limite dos biomas (arquivo Biomas_250mil.zip inválido "
                                      "(sem diretório central))"
                                   << "";
        QTest::newRow("pontos") << "pontos" << "Biomas_250mil.zip"
                                << "o arquivo baixado não é o limite dos biomas (o .shp não é de polígonos)" << "";
        QTest::newRow("projetado") << "projetado" << "Biomas_250mil.zip" << ingrau << "";
        // No such folder is made in the tree: the server answers by the name alone. With `arquivo`
        // empty, the address in the message is that of the root listing.
        QTest::newRow("listagem sem fim") << "semfim" << "" << "a listagem %1 passa de 8 MiB" << "";
        QTest::newRow("pasta sem fim, nada mais") << "so_pasta_grande" << "2024_semfim/" << "a listagem %1 passa de 8 MiB"
                                                  << "";
        QTest::newRow("bomba de compressão") << "compressao" << "Biomas_250mil_bomba.zip" << "não foi possível baixar %1: "
                                             << "o servidor mandou Biomas_250mil_bomba.zip comprimido, e não foi possível "
                                                "descomprimi-lo (os dados estão danificados ou cresceriam além do limite "
                                                "seguro)";
    }
    void falha()
    {
        QFETCH(QString, pasta);
        QFETCH(QString, arquivo);
        QFETCH(QString, inicio);
        QFETCH(QString, fim);
        // A path set before the window opens, so that the check at the end can tell a kept setting
        // from one that was cleared or replaced.
        QSettings().setValue("Verdanti/biomaArquivo", "/antes.zip");
        BiomaDialog* d = janela(pasta);
        QVERIFY(d);
        const QString antes = d->estado()->arquivoBiomas;
        const int mensagens = host_->statusMessages().size();

        Bioma::baixarDoIbge(d, 300);

        const QString texto = d->info()->text();
        // Rows without a %1 skip arg(), which would print a warning when there is nothing to
        // replace.
        const QString esperado = "Baixar do IBGE: " + (inicio.contains("%1") ? inicio.arg(base(pasta) + arquivo) : inicio);
        QVERIFY2(texto.startsWith(esperado) && texto.endsWith(fim + kRodape), qPrintable(texto));
        QCOMPARE(d->info()->styleSheet(), "color:" + PluginTema::erro() + ";");
        QCOMPARE(d->estado()->arquivoBiomas, antes);
        QCOMPARE(QSettings().value("Verdanti/biomaArquivo").toString(), "/antes.zip");
        QCOMPARE(host_->statusMessages().size(), mensagens);
        // Also covers the downloads that had begun, such as the stalled one: the part already
        // written must be removed.
        QCOMPARE(guardados(), QStringList());
    }

    // The data folder cannot be made: the message names it.
    void pastaBloqueada()
    {
        BiomaDialog* d = janela("sem_lista");
        QVERIFY(d);
        // A plain file takes the place of the folder, so creating the folder fails even for a user
        // with full rights.
        QVERIFY(gravar(pastaBiomas(), "um arquivo no lugar da pasta"));
        Bioma::baixarDoIbge(d, 300);
        QCOMPARE(d->info()->text(), "Baixar do IBGE: não foi possível gravar em " +
                                        QDir::toNativeSeparators(pastaBiomas()) + kRodapeDisco);
        QVERIFY(d->estado()->arquivoBiomas.isEmpty());
    }

    // A map cut short passes the reader, which keeps what the cut left; it must not take the
    // place of the stored map that worked. The whole map is checked before the replace.
    void mapaIncompleto_data()
    {
        QTest::addColumn<QString>("corte");
        QTest::addColumn<QString>("motivo");  // %1-%4: the lengths the cuts printed
        // The .shp was cut and its header left alone, so the whole length (%1) and the real one
        // (%2) disagree.
        QTest::newRow(".shp cortado a 60 %") << "shp60" << "o .shp está incompleto: tem %2 bytes e o cabeçalho diz %1";
        QTest::newRow("registro cortado") << "registro" << "o registro 3 do .shp está incompleto";
        // This .dbf agrees with itself, with four records announced and four held; only the
        // comparison with the .shp shows the loss.
        QTest::newRow(".dbf com um registro a menos") << "dbfmenos" << "o .dbf tem 4 registros e o .shp tem 5";
        // %3 is the header plus five records, and %4 the header plus three and a half.
        QTest::newRow(".dbf cortado") << "dbfcortado"
                                      << "o .dbf está incompleto: tem %4 bytes e os seus 5 registros pedem %3";
        QTest::newRow("índice de parte fora do começo")
            << "indice" << "1 registro(s) do .shp incompleto(s) ou ilegível(is)";
    }
    void mapaIncompleto()
    {
        QFETCH(QString, corte);
        QFETCH(QString, motivo);
        BiomaDialog* d = janela("cortado_" + corte);
        QVERIFY(d);
        const QString destino = pastaBiomas() + "/Biomas_250mil.zip";
        // The stored copy is a whole, working map. The test is about keeping it, so it is compared
        // byte for byte afterwards.
        QVERIFY(gravar(destino, mapa_));
        QSettings().setValue("Verdanti/biomaArquivo", destino);

        Bioma::baixarDoIbge(d, 300);

        QString esperado = motivo;
        // For i = 0 the pattern "%%1" becomes "%1", for i = 1 "%2", and so on. Chained arg() calls
        // would not do: they fill the lowest marker present, so the first length would land in the
        // %3 of the ".dbf cortado" row.
        for (int i = 0; i < tamanhosCortes_.size(); ++i)
            esperado.replace(QStringLiteral("%%1").arg(i + 1), tamanhosCortes_[i]);
        QCOMPARE(d->info()->text(),
                 "Baixar do IBGE: o arquivo baixado não é o limite dos biomas (" + esperado + ")" + kRodape);
        QCOMPARE(ler(destino), mapa_);
        QCOMPARE(guardados(), QStringList{"Biomas_250mil.zip"});
        QCOMPARE(QSettings().value("Verdanti/biomaArquivo").toString(), destino);
    }

    // The stored copy is replaced in one step: at no moment is the map missing from its
    // place, so a crash at any point leaves one whole map there, the old or the new one.
    // The folder's own events say whether the name was ever taken away.
    void substituicaoSemFalta()
    {
#ifdef Q_OS_LINUX
        BiomaDialog* d = janela("sem_lista");
        QVERIFY(d);
        const QString destino = pastaBiomas() + "/Biomas_250mil.zip";
        QVERIFY(gravar(destino, "a cópia anterior"));
        // Without the non-blocking flag the read loop below would wait forever once the events ran
        // out.
        const int fd = inotify_init1(IN_NONBLOCK);
        QVERIFY(fd >= 0);
        // Only removals of a name are watched. Renaming the temporary over the map reports the
        // temporary's name as moved away; deleting the old map first would report the map's own.
        // The folder must exist by now, which gravar() above sees to.
        QVERIFY(inotify_add_watch(fd, QFile::encodeName(pastaBiomas()).constData(), IN_MOVED_FROM | IN_DELETE) >= 0);

        Bioma::baixarDoIbge(d, 300);

        QStringList tirados;
        // The buffer is read as inotify_event records, so it needs their alignment.
        alignas(inotify_event) char eventos[16384];
        // `n` is signed so that the -1 of an empty queue ends the loop.
        for (ssize_t n; (n = read(fd, eventos, sizeof eventos)) > 0;)
            for (char* p = eventos; p < eventos + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                tirados << QString::fromLocal8Bit(e->len ? e->name : "");
                // Records vary in size: the fixed part is followed by `len` bytes of name, padding
                // included. Stepping by the struct alone would land inside the name.
                p += sizeof(inotify_event) + e->len;
            }
        close(fd);
        QCOMPARE(ler(destino), mapa_);
        QVERIFY2(!tirados.contains("Biomas_250mil.zip"), qPrintable(tirados.join(", ")));
        QCOMPARE(guardados(), QStringList{"Biomas_250mil.zip"});
#else
        QSKIP("watches the folder through inotify");
#endif
    }

    // The final name is taken by a folder: the safe writer's reason names the final path and
    // the cause; the folder stays as it was and the temporary goes.
    void substituicaoBloqueada()
    {
        BiomaDialog* d = janela("sem_lista");
        QVERIFY(d);
        const QString destino = pastaBiomas() + "/Biomas_250mil.zip";
        // Writing a file below the final name turns that name into a folder, and one that is not
        // empty, so it cannot simply be replaced.
        QVERIFY(gravar(destino + "/ocupado", "x"));
        Bioma::baixarDoIbge(d, 300);
        QCOMPARE(d->info()->text(), "Baixar do IBGE: Não foi possível criar o arquivo: " +
                                        QDir::toNativeSeparators(destino) + " — já existe uma pasta com esse nome." +
                                        kRodapeDisco);
        QCOMPARE(ler(destino + "/ocupado"), QByteArray("x"));
        // The one entry is the folder itself, since guardados() lists folders too.
        QCOMPARE(guardados(), QStringList{"Biomas_250mil.zip"});
        QVERIFY(d->estado()->arquivoBiomas.isEmpty());
    }

    // The host closes the window while a download waits (a stalled listing, a stalled
    // archive): the click ends quietly at once, with nothing written.
    void janelaFechada_data()
    {
        QTest::addColumn<QString>("pasta");
        // With true the window is deleted outright, with false it is closed as a user would do it,
        // and its deletion may then come later through the event loop.
        QTest::addColumn<bool>("apagar");
        QTest::newRow("fechada na listagem") << "parado_lista" << false;
        QTest::newRow("apagada na listagem") << "parado_lista" << true;
        QTest::newRow("fechada no arquivo") << "silencio" << false;
    }
    void janelaFechada()
    {
        QFETCH(QString, pasta);
        QFETCH(bool, apagar);
        QPointer<BiomaDialog> d = janela(pasta);
        QVERIFY(d);
        // A share of the state of its own, so that it can still be read after the window is gone.
        const std::shared_ptr<Estado> estado = d->estado();
        const int mensagens = host_->statusMessages().size();
        QTimer vigia;
        // The context is the test and not the window, which may vanish while the timer still
        // exists; the lambda asks the QPointer before using it.
        connect(&vigia, &QTimer::timeout, this, [&] {
            auto* p = d ? d->findChild<QProgressDialog*>() : nullptr;
            // The archive's wait is reached once its label is up.
            if (p && p->isVisible() && (pasta != "silencio" || p->labelText().startsWith("Baixando"))) {
                // Stopped before the window goes, so that this runs once; a stopped timer later
                // proves that the closing did happen during the download.
                vigia.stop();
                if (apagar)
                    delete d.data();
                else
                    d->close();
            }
        });
        vigia.start(20);
        // The limit is far longer than the test should take, so the return has to come from the
        // closed window and not from a timeout.
        Bioma::baixarDoIbge(d, 60000);
        QVERIFY(!vigia.isActive());
        // A deletion posted with deleteLater() waits for an event loop, and the test has none
        // running at this point, so it is delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!d);
        QVERIFY(estado->arquivoBiomas.isEmpty());
        QVERIFY(!QSettings().contains("Verdanti/biomaArquivo"));
        QCOMPARE(host_->statusMessages().size(), mensagens);
        QCOMPARE(guardados(), QStringList());
    }

    // The archive reaches the disk while it arrives, not once it is whole: half of it is in
    // the temporary file while the server holds the rest back.
    void arquivoChegaAoDisco()
    {
        BiomaDialog* d = janela("silencio");
        QVERIFY(d);
        // The download is written under this prefix beside the final name and takes the final name
        // only when it is whole and checked.
        const QString temporario = pastaBiomas() + "/baixando_Biomas_250mil_parado.zip";
        qint64 visto = -1;
        QTimer vigia;
        connect(&vigia, &QTimer::timeout, d, [&] {
            // A file that does not exist yet has size 0, so the timer just tries again until half
            // of the archive is there.
            const qint64 n = QFileInfo(temporario).size();
            if (n < mapa_.size() / 2)
                return;
            visto = n;
            vigia.stop();
            // Once the half has been seen, the test presses the dialog's own button, found by its
            // text, since the server would hold the rest back until its time ran out.
            for (QPushButton* b : d->findChild<QProgressDialog*>()->findChildren<QPushButton*>())
                if (b->text() == "Cancelar")
                    b->click();
        });
        vigia.start(20);
        Bioma::baixarDoIbge(d, 60000);
        // The server sends exactly len // 2 bytes before it stops, the same rounding as here, so
        // nothing is still held in memory. The -1 would remain if the size had never been reached.
        QCOMPARE(visto, qint64(mapa_.size() / 2));
        QCOMPARE(guardados(), QStringList());  // the cancel takes the part away
        QVERIFY(d->estado()->arquivoBiomas.isEmpty());
    }

    // No room for the archive (here a file-size limit): the message names the file and the
    // cause in the safe writer's words and points to the disk, not the network; the copy downloaded before stays as it was.
    void discoCheio()
    {
        BiomaDialog* d = janela("sem_lista");
        QVERIFY(d);
        const QString destino = pastaBiomas() + "/Biomas_250mil.zip";
        QVERIFY(gravar(destino, "a cópia anterior"));
        {
            // Half the archive's size, so the write must fail partway whatever the size of the
            // map. The limit ends with the block, before the results are read.
            TestTools::FileSizeLimit cheio(mapa_.size() / 2);
            QVERIFY(cheio.active());
            Bioma::baixarDoIbge(d, 300);
        }
        const QString temporario = QDir::toNativeSeparators(pastaBiomas() + "/baixando_Biomas_250mil.zip");
        // The temporary is named and not the final file, because the failure comes while the data
        // is still arriving.
        QCOMPARE(d->info()->text(), "Baixar do IBGE: não foi possível gravar " + temporario +
                                        " (o arquivo passa do tamanho máximo que o disco ou o sistema permite)" +
                                        kRodapeDisco);
        QCOMPARE(ler(destino), QByteArray("a cópia anterior"));
        QCOMPARE(guardados(), QStringList{"Biomas_250mil.zip"});
        QVERIFY(d->estado()->arquivoBiomas.isEmpty());
    }

    // Cancel while the root listing is arriving: no message, no file, nothing changed.
    void cancelar()
    {
        BiomaDialog* d = janela("parado_lista");
        QVERIFY(d);
        const QString info = d->info()->text();
        // Stays false if the dialog never came up or had the wrong text or modality, so a download
        // that ended for another reason does not pass for a cancel.
        bool viu = false;
        QTimer vigia;
        connect(&vigia, &QTimer::timeout, d, [&] {
            if (auto* p = d->findChild<QProgressDialog*>(); p && p->isVisible()) {
                viu = p->labelText() == "Consultando o IBGE..." && p->windowModality() == Qt::WindowModal;
                vigia.stop();
                for (QPushButton* b : p->findChildren<QPushButton*>())
                    if (b->text() == "Cancelar")
                        b->click();
            }
        });
        vigia.start(20);
        Bioma::baixarDoIbge(d, 30000);
        QVERIFY(viu);
        QCOMPARE(d->info()->text(), info);
        QVERIFY(d->estado()->arquivoBiomas.isEmpty());
        QVERIFY(!QSettings().contains("Verdanti/biomaArquivo"));
        // Stricter than an empty list: while the listing is still arriving, not even the folder
        // may have been created.
        QVERIFY(!QFileInfo::exists(pastaBiomas()));
    }
};

// Supplies main() with the application object, which the windows and the network code's event loop
// depend on.
QTEST_MAIN(TestBiomaIbge)
#include "tst_biomaibge.moc"

// Importar CAR: the themes of a registry archive as layers "CAR - ..." of the active drawing.
// Everything that can refuse the file (size, reading, state, zone) happens before the first
// layer is added, so a refused or cancelled import leaves the drawing as it was.
#include "CarArquivo.h"
#include "module/VerdantiComandos.h"
#include "module/VerdantiInterno.h"
#include "landuse/LandTable.h"
#include "formats/Geometria.h"
#include "formats/ShpExport.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace {

// Far beyond any property's registry file; refused before a byte is read, so a wrong or hostile
// file cannot take the host's memory, and the user's unsaved drawing with it.
constexpr qint64 kMaxArquivo = qint64(256) << 20;

QString titulo() { return QStringLiteral("Importar CAR"); }

QString textoRecusa(const QString& uf)
{
    QString estado = uf.isEmpty() ? QString::fromUtf8("estado não identificado") : uf;
    QStringList habilitados;
    for (const CarArquivo::Estado& e : CarArquivo::estados()) {
        if (!uf.isEmpty() && e.sigla == uf)
            estado = e.nome + QStringLiteral(" (") + e.sigla + QStringLiteral(")");
        if (e.habilitado)
            habilitados << e.sigla;
    }
    return QString::fromUtf8("A leitura do CAR de %1 ainda não está habilitada.\n\nEstados habilitados: %2.\nPara "
                             "habilitar o seu estado, envie um arquivo .ret ou .car ao suporte da Lunobra.")
        .arg(estado, habilitados.join(QStringLiteral(", ")));
}

// The longitude the zone is suggested from: the first polygon vertex of the first theme with
// polygons, else the first point of the last theme with points, else 0.
double longitudeDeReferencia(const QList<CarArquivo::Camada>& camadas)
{
    double lon = 0;
    for (const CarArquivo::Camada& c : camadas) {
        if (!c.poligonos.isEmpty() && !c.poligonos.first().isEmpty())
            return c.poligonos.first().first().x();
        if (!c.pontos.isEmpty())
            lon = c.pontos.first().x();
    }
    return lon;
}

QString resumo(const QList<CarArquivo::Tema>& temas)
{
    QStringList linhas;
    for (const CarArquivo::Tema& t : temas) {
        if (t.geometria == QString::fromUtf8("polígono"))
            linhas << QString::fromUtf8("%1 — %2 ha").arg(t.tipo, LandTable::fmtHa(t.area));
        else
            linhas << QString::fromUtf8("%1 — %2 %3(s)").arg(t.tipo, QString::number(t.quantidade), t.geometria);
    }
    return linhas.join(QLatin1Char('\n'));
}

// The points of one theme as named point objects: the theme up to its first '_', then the number.
QVector<ZavriPonto> pontosNomeados(ZavriHost* host, const CarArquivo::Camada& c, int fuso)
{
    const int sublinhado = c.tema.indexOf(QLatin1Char('_'));
    const QString prefixo = sublinhado < 0 ? c.tema : c.tema.left(sublinhado);
    const QString camada = CarArquivo::nomeCamada(c.tema);
    const QColor cor = CarArquivo::corDoTema(c.tema);
    QVector<ZavriPonto> out;
    out.reserve(c.pontos.size());
    for (int n = 0; n < c.pontos.size(); ++n) {
        out.append(ZavriPonto {QStringLiteral("%1-%2").arg(prefixo, QString::number(n + 1)),
            host->geographicToUtm(c.pontos[n], fuso), 0.0, camada, cor, 1.0, 1.0, true, false});
    }
    return out;
}

ZavriRings emMetros(ZavriHost* host, const QVector<CarArquivo::Anel>& aneis, int fuso)
{
    ZavriRings out;
    out.reserve(aneis.size());
    for (const CarArquivo::Anel& a : aneis) {
        ZavriRing r;
        r.reserve(a.size());
        for (const QPointF& p : a)
            r.append(host->geographicToUtm(p, fuso));
        out.append(r);
    }
    return out;
}

// Whether the registry export's own checks find the drawing ring crossing itself.
bool seCruza(const Geometria::Ring& anel)
{
    return !ShpExport::check({QList<QPointF>(anel.begin(), anel.end())}).warnings.isEmpty();
}

// The theme's polygons as the drawing holds them, in its metres: a polygon with holes becomes
// one clockwise ring running round the outside and each hole along cuts (Geometria::keyholed,
// which takes the outer ring counter-clockwise and the holes clockwise). Rings that touch are
// joined where they touch while still in degrees, so the touching point stays one point; the cuts
// are made in metres, so they cross nothing in the coordinates the ring is written in. A hole
// thinner than the conversion's rounding can still come out crossing, as the export would say:
// then the polygon is taken across first and cut in metres alone, where such a hole may fold to
// nothing, and that ring is kept if the checks find it sound.
ZavriRings poligonosEmMetros(ZavriHost* host, const CarArquivo::Camada& c, int fuso)
{
    ZavriRings out = emMetros(host, c.poligonos, fuso);
    const auto emUtm = [&](const QPointF& p) { return host->geographicToUtm(p, fuso); };
    for (int i = 0; i < out.size() && i < c.furos.size(); ++i) {
        if (c.furos[i].isEmpty())
            continue;
        Geometria::Rings peca {Geometria::Ring(c.poligonos[i].rbegin(), c.poligonos[i].rend())};
        for (const CarArquivo::Anel& furo : c.furos[i])
            peca.append(Geometria::Ring(furo.rbegin(), furo.rend()));
        Geometria::Ring unico = Geometria::keyholedMapped(peca, emUtm).value(0);
        if (seCruza(unico)) {
            Geometria::Rings emMetrosSo {Geometria::Ring(out[i].rbegin(), out[i].rend())};
            for (const ZavriRing& furo : emMetros(host, c.furos[i], fuso))
                emMetrosSo.append(Geometria::Ring(furo.rbegin(), furo.rend()));
            const Geometria::Ring outro = Geometria::keyholed(emMetrosSo).value(0);
            if (!outro.isEmpty() && !seCruza(outro))
                unico = outro;
        }
        out[i] = ZavriRing(unico.rbegin(), unico.rend());
        if (out[i].size() > 3 && out[i].first() == out[i].last())
            out[i].removeLast();
    }
    return out;
}

}  // namespace

void verdantiImportarCar(ZavriHost* host)
{
    ZavriDesenho* desenho = host->activeDrawing();
    if (!desenho) {
        host->messageBox(nullptr, titulo(), QStringLiteral("Abra ou crie um desenho primeiro."));
        return;
    }
    QWidget* janela = host->mainWindow();
    const QString caminho
        = host->getOpenFileName(janela, titulo(), QStringLiteral("Arquivo do CAR (*.ret *.car *.zip)"));
    if (caminho.isEmpty())
        return;

    CarArquivo::Arquivo arquivo;
    {
        QFile f(caminho);
        if (!f.open(QIODevice::ReadOnly)) {
            host->messageBox(nullptr, titulo(), QString::fromUtf8("Não foi possível abrir o arquivo."));
            return;
        }
        const QString grande = QString::fromUtf8(
            "O arquivo tem mais de 256 MiB e não é um .ret ou .car do CAR. Confira se escolheu o arquivo certo.");
        if (f.size() > kMaxArquivo) {
            host->messageBox(nullptr, titulo(), grande);
            return;
        }
        QByteArray bytes = f.read(f.size() + 1);
        if (bytes.size() > kMaxArquivo) {  // it grew while being read
            host->messageBox(nullptr, titulo(), grande);
            return;
        }
        arquivo = CarArquivo::ler(bytes);
    }
    if (!arquivo.ok) {
        host->messageBox(nullptr, titulo(), arquivo.mensagemErro);
        return;
    }
    if (!CarArquivo::habilitado(arquivo.uf)) {
        host->messageBox(nullptr, titulo(), textoRecusa(arquivo.uf));
        return;
    }

    const QList<CarArquivo::Camada> camadas = CarArquivo::camadas(arquivo);
    int fuso = host->utmZone();
    if (fuso == 0) {
        // The reader has checked every position, so the suggestion is a real zone; the clamp only
        // keeps longitude 180 in zone 60.
        const int sugerido = std::clamp(int(std::floor((longitudeDeReferencia(camadas) + 180.0) / 6.0)) + 1, 1, 60);
        fuso = host->askUtmZone(janela, titulo(), QStringLiteral("Fuso UTM do desenho:"), sugerido);
        if (fuso == 0)
            return;
    }

    QVector<int> selecao;
    int objetos = 0;
    for (const CarArquivo::Camada& c : camadas) {
        const QString camada = CarArquivo::nomeCamada(c.tema);
        desenho->addLayer(camada, CarArquivo::corDoTema(c.tema));
        const ZavriRings aneis = poligonosEmMetros(host, c, fuso);
        const ZavriRings linhas = emMetros(host, c.linhas, fuso);
        if (!aneis.isEmpty() || !linhas.isEmpty()) {
            const QVector<int> ids = desenho->addPolylines(aneis, camada, linhas, camada);
            objetos += int(ids.size());
            if (c.tema == QLatin1String("AREA_IMOVEL"))
                selecao = ids;
        }
        if (!c.pontos.isEmpty()) {
            desenho->addPoints(pontosNomeados(host, c, fuso));
            objetos += int(c.pontos.size());
        }
    }
    host->refreshViews();
    if (!selecao.isEmpty())
        desenho->selectEntities(selecao, true);

    const QString nome = arquivo.nome;
    const QString nCamadas = QString::number(camadas.size());
    const QString nObjetos = QString::number(objetos);
    const QString nFuso = QString::number(fuso);
    host->showMessage(QString::fromUtf8("Importar CAR: %1 · %2 camada(s) \"CAR - ...\", %3 objeto(s), fuso %4")
                          .arg(nome, nCamadas, nObjetos, nFuso));
    host->messageBox(nullptr, titulo(),
        QString::fromUtf8("%1 importado no desenho: %2 objeto(s) em %3 camada(s) \"CAR - ...\" (fuso "
                          "%4).\n\n%5")
            .arg(nome, nObjetos, nCamadas, nFuso,
                 (QStringList {resumo(CarArquivo::resumir(arquivo))} + CarArquivo::ignoradas(arquivo))
                     .join(QLatin1Char('\n'))
                     .trimmed()));
}

// The Aplicar step of the biome window: the result written into the drawing.
//
// The map's rings come without outer rings and holes told apart; the crossing
// measured each biome as the region covered an odd number of times by its
// rings. A drawing fills every closed polyline, so a hole written as a ring of
// its own would show the enclave inside it as that biome too. Each biome's
// region therefore goes into the drawing as the crossing saw it: pieces with
// their holes reached along cuts, one closed polyline per piece.
#include "BiomaDialog.h"

#include "formats/Geometria.h"
#include "module/ZavriHost.h"

#include <QDate>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace Bioma {

namespace {

const QString kPrefixo = QStringLiteral("BIOMA - ");
const QString kCamadaLei = QStringLiteral("BIOMA - Lei 11.428 (área de aplicação)");

// The ring of greatest area (the first one while none beats it), then the mean of its vertices.
QPointF pontoDoRotulo(const Aneis& aneis)
{
    int melhor = 0;
    double area = 0;
    for (int i = 0; i < aneis.size(); ++i) {
        const double a = areaPoligono(aneis[i]);
        if (a > area) {
            area = a;
            melhor = i;
        }
    }
    QPointF soma;
    for (const QPointF& p : aneis[melhor])
        soma += p;
    return soma / double(aneis[melhor].size());
}

// The rings as the drawing holds them; empty when they enclose no region.
ZavriRings comoNoDesenho(const Aneis& aneis)
{
    // The odd region is the part of a box around every ring that an odd number of rings cover.
    const Geometria::Box b = Geometria::boxOf(aneis);
    if (b.isEmpty())
        return {};
    const Anel moldura{{b.x0 - 1, b.y0 - 1}, {b.x1 + 1, b.y0 - 1}, {b.x1 + 1, b.y1 + 1}, {b.x0 - 1, b.y1 + 1}};
    QString erro;
    const Geometria::Rings pedacos = Geometria::intersectOdd({moldura}, aneis, &erro);
    // Should GEOS fail, the rings as the map has them still beat a layer left empty.
    return erro.isEmpty() ? Geometria::keyholed(pedacos) : aneis;
}

// A label's point moved down, a line and a half at a time, until it shares no room with the
// labels already placed: a law area that follows a biome's border has the same label point
// as that biome. Widths are estimated at 0.6 of the height per character, as wide as the
// host's sans-serif fonts run.
QPointF livreDe(QPointF ponto, const QString& texto, double h, const QVector<ZavriTexto>& outros)
{
    const auto largura = [h](const QString& t) { return 0.6 * h * double(t.size()); };
    for (int passo = 0; passo < 50; ++passo) {
        bool cobre = false;
        for (const ZavriTexto& o : outros)
            cobre = cobre || (std::abs(o.position.x() - ponto.x()) < (largura(o.text) + largura(texto)) / 2 &&
                              std::abs(o.position.y() - ponto.y()) < 0.5 * (o.height + h) * 1.2);
        if (!cobre)
            break;
        ponto.ry() -= 1.5 * h;
    }
    return ponto;
}

}  // namespace

double alturaRotulo(double area)
{
    return std::max(std::sqrt(std::max(area, 1.0)) / 25.0, 2.0);
}

void aplicar(const Estado& e, bool inserir, bool bloco)
{
    if (!e.calculado)
        return;
    ZavriDesenho* desenho = e.desenho;
    const bool temLei = e.resultado.temLei;
    const QString fonte = textoFonte(e.leituraBiomas, temLei ? &e.leituraLei : nullptr);
    QStringList partes;

    if (inserir) {
        for (const QString& camada : desenho->layerNames())
            if (camada.startsWith(kPrefixo))
                desenho->removeLayer(camada);

        QStringList nomes;
        QVector<Aneis> aneisPorNome;
        for (const Feicao& f : e.biomasUtm) {
            int i = nomes.indexOf(f.nome);
            if (i < 0) {
                i = nomes.size();
                nomes << f.nome;
                aneisPorNome << Aneis();
            }
            aneisPorNome[i] += f.aneis;
        }

        const double h = alturaRotulo(areaPoligono(e.perimetro));
        QVector<ZavriTexto> textos;
        int camadas = 0;
        for (int i = 0; i < nomes.size(); ++i) {
            // A name whose rings enclose nothing (all of them damaged or flat) gets no
            // layer and no label standing on nothing.
            const ZavriRings regiao = comoNoDesenho(aneisPorNome[i]);
            if (regiao.isEmpty())
                continue;
            const QColor cor = corDoBioma(nomes[i]);
            const QString camada = kPrefixo + nomes[i];
            desenho->addLayer(camada, cor);
            desenho->addPolylines(regiao, camada, {}, camada);
            textos << ZavriTexto{nomes[i], pontoDoRotulo(aneisPorNome[i]), h, 0.0, camada, cor, 1, 2};
            ++camadas;
        }

        if (temLei) {
            Aneis aneisLei;
            for (const Feicao& f : e.leiUtm)
                aneisLei += f.aneis;
            const ZavriRings regiao = comoNoDesenho(aneisLei);
            if (!regiao.isEmpty()) {
                const QColor cor(0x1B, 0x5E, 0x20);
                desenho->addLayer(kCamadaLei, cor);
                desenho->addPolylines(regiao, kCamadaLei, {}, kCamadaLei);
                // The layer's dark green is lost on a dark canvas; this one reads on dark and light.
                const QColor corDoTexto(0x38, 0x8E, 0x3C);
                const QString rotulo = QStringLiteral("Área de Aplicação da Lei 11.428/2006");
                textos << ZavriTexto{rotulo, livreDe(pontoDoRotulo(aneisLei), rotulo, h, textos), h, 0.0, kCamadaLei,
                                     corDoTexto, 1, 2};
                ++camadas;
            }
        }

        const QRectF caixa = caixaDeInteresse(e.perimetro, 2000);
        textos << ZavriTexto{fonte,
                             QPointF(caixa.x(), caixa.y() - h),
                             0.5 * h,
                             0.0,
                             kPrefixo + e.resultado.linhas.first().nome,
                             QColor(0x78, 0x78, 0x78),
                             0,
                             0};
        desenho->addTexts(textos);
        partes << QStringLiteral("%1 camada(s) BIOMA - ...").arg(camadas);
    }

    const QString textoDoBloco = textoBloco(e.resultado);
    if (bloco && desenho->setIdentificationBlock(QJsonObject{{QStringLiteral("bioma"), textoDoBloco}}))
        partes << QStringLiteral("Bloco: Bioma = ") + textoDoBloco;

    desenho->setJsonData(QStringLiteral("verdantiBioma"),
                         QJsonObject{{QStringLiteral("bioma"), textoDoBloco},
                                     {QStringLiteral("fonte"), fonte},
                                     {QStringLiteral("data"), QDate::currentDate().toString(Qt::ISODate)},
                                     {QStringLiteral("leiPct"), temLei ? e.resultado.leiPct : -1.0}});
    e.host->refreshViews();
    e.host->showMessage(QStringLiteral("Bioma do Imóvel: %1%2")
                            .arg(textoDoBloco, partes.isEmpty() ? QString()
                                                                : QStringLiteral(" · ") + partes.join(QStringLiteral(" · "))));
}

}  // namespace Bioma

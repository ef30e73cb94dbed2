// The Área Consolidada window's result: the pieces as a highlight with their summary, the one
// piece under a click, and the pieces written into the destination layer. A drawing reads every
// closed polyline as a filled area, so a piece with holes is written as one ring that runs
// around the outside and, along cuts, around each hole; a hole written as a polyline of its own
// would be counted as consolidated area by the land-use table and exported as a polygon.
#include "ConsolidadaJanela.h"

#include "formats/Geometria.h"
#include "landuse/LandTable.h"
#include "module/VerdantiInterno.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace ConsolidadaJanela {

namespace {

const QColor kCor(QStringLiteral("#FFAA00"));

// The result, with the warning of the Prévia's damaged objects under it when there were any.
void informar(Estado& e, const QString& texto)
{
    const QString aviso = verdantiAvisoDanificados(e.danificados);
    e.info->setText(aviso.isEmpty() ? texto : texto + QStringLiteral("<br>") + aviso.toHtmlEscaped());
}

// The piece in the form the geometry helper joins into one ring: its outer ring
// counter-clockwise, then its holes clockwise.
void orientado(const Consolidada::Pedaco& p, Geometria::Rings& saida)
{
    for (int k = 0; k < p.aneis.size(); ++k) {
        Consolidada::Ring anel = p.aneis[k];
        if ((Geometria::signedArea(anel) > 0) != (k == 0))
            std::reverse(anel.begin(), anel.end());
        saida.append(std::move(anel));
    }
}

}  // namespace

QString ha(double m2)
{
    return LandTable::fmtHa(m2 / 10000.0) + QStringLiteral(" ha");
}

QString destino(const Estado& e)
{
    const QString texto = e.destino->currentText().trimmed();
    return texto.isEmpty() ? QStringLiteral("Area_Consolidada") : texto;
}

void mostrar(Estado& e, const QVector<Consolidada::Pedaco>& pedacos, bool todos)
{
    *e.pedacos = pedacos;
    if (pedacos.isEmpty()) {
        e.desenho->clearPreview();
        informar(e, QStringLiteral("Nenhuma área consolidada encontrada (confira o perímetro e as camadas marcadas)."));
        e.gerar->setEnabled(false);
        return;
    }
    ZavriRings aneis;
    double total = 0;
    for (const Consolidada::Pedaco& p : pedacos) {
        aneis += p.aneis;
        total += p.area;
    }
    e.desenho->showPreview(aneis, kCor, todos);
    QString lista;
    if (pedacos.size() > 1) {
        QStringList areas;
        for (int i = 0; i < pedacos.size() && i < 8; ++i)
            areas << ha(pedacos[i].area);
        lista = QStringLiteral(" — ") + areas.join(QStringLiteral(" · "));
        if (pedacos.size() > 8)
            lista += QStringLiteral(" ...");
    }
    const QString onde = QStringLiteral("Tracejado no desenho. Clique em Gerar para gravar na camada “%1”.")
                             .arg(destino(e).toHtmlEscaped());
    informar(e, QStringLiteral("<b>%1 pedaço(s) · %2</b>%3<br>%4")
                    .arg(QString::number(pedacos.size()), ha(total), lista, onde));
    e.gerar->setEnabled(true);
}

void escolherNoClique(const std::shared_ptr<Estado>& e, const QVector<Consolidada::Pedaco>& pedacos,
                      const QPointF& ponto)
{
    if (!e->janela)
        return;
    e->janela->show();
    e->janela->raise();
    if (!desenhoAtivo(*e))
        return;
    const int i = Consolidada::pedacoNoPonto(pedacos, ponto);
    if (i >= 0) {
        mostrar(*e, {pedacos[i]}, false);
        return;
    }
    mostrar(*e, {}, false);
    e->info->setText(QStringLiteral("O clique não caiu numa área consolidada (está fora do perímetro ou dentro de "
                                    "uma camada marcada). Clique em Prévia de novo."));
}

void cancelarClique(const std::shared_ptr<Estado>& e)
{
    if (!e->janela)
        return;
    e->janela->show();
    e->janela->raise();
}

void gerar(Estado& e)
{
    if (e.pedacos->isEmpty() || !desenhoAtivo(e))
        return;
    salvarAjustes(e);
    const QString camada = destino(e);
    e.desenho->addLayer(camada, kCor);
    Geometria::Rings pedacos;
    int buracos = 0;
    int comBuracos = 0;
    double total = 0;
    for (const Consolidada::Pedaco& p : *e.pedacos) {
        orientado(p, pedacos);
        buracos += int(p.aneis.size()) - 1;
        comBuracos += p.aneis.size() > 1;
        total += p.area;
    }
    e.desenho->addPolylines(Geometria::keyholed(pedacos), camada, {}, QString());
    e.desenho->clearPreview();
    e.host->refreshViews();
    const QString n = QString::number(e.pedacos->size());
    const QString ilhas =
        buracos == 0 ? QString()
                     : QStringLiteral(" com %1 ilha(s) (buracos) recortada(s) em %2 pedaço(s)")
                           .arg(QString::number(buracos), QString::number(comBuracos));
    e.host->showMessage(QStringLiteral("Área Consolidada — %1 pedaço(s), %2 gravado(s) na camada “%3”%4 (Ctrl+Z desfaz)")
                            .arg(n, ha(total), camada, ilhas));
    e.info->setText(QStringLiteral("Gravado: %1 pedaço(s), %2 na camada “%3”.").arg(n, ha(total), camada.toHtmlEscaped()));
    e.pedacos->clear();
    e.gerar->setEnabled(false);
}

}  // namespace ConsolidadaJanela

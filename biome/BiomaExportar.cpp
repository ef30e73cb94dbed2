// The export menu of the biome window: one handler for the three kinds of
// report, from the save question to the offer to open the written file.
#include "BiomaDialog.h"
#include "BiomaRelatorio.h"
#include "module/ZavriHost.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

namespace Bioma {

namespace {

struct Tipo {
    const char* nomeSugerido;
    const char* filtro;
    const char* sufixo;
    bool (*escrever)(const QString&, const Relatorio&, QString*);
};

const Tipo kTipos[] = {
    {"Bioma do Imovel.pdf", "PDF (*.pdf)", ".pdf", &exportarPdf},
    {"Bioma do Imovel.docx", "Word (*.docx)", ".docx", &exportarDocx},
    {"Bioma do Imovel.png", "Imagem PNG (*.png);;Imagem JPG (*.jpg)", ".png", &exportarPng},
};

}  // namespace

void exportarRelatorio(const Estado& estado, QWidget* janela, int tipo, bool desenhoAtivo)
{
    if (tipo < 0 || tipo > 2)
        return;
    const Tipo& t = kTipos[tipo];
    const QString titulo = QStringLiteral("Bioma do Imóvel");
    ZavriHost* host = estado.host;
    QString caminho = host->getSaveFileName(janela, QStringLiteral("Exportar ") + titulo,
                                            QString::fromLatin1(t.nomeSugerido), QString::fromLatin1(t.filtro));
    if (caminho.isEmpty())
        return;
    if (QFileInfo(caminho).suffix().isEmpty())
        caminho += QLatin1String(t.sufixo);

    Relatorio r;
    // A drawing that is gone or no longer active is never read: the report then
    // has no property data, as for a drawing without identification block.
    const QJsonObject bloco = desenhoAtivo && estado.desenho ? estado.desenho->identificationBlock() : QJsonObject();
    r.imovel = bloco.value(QStringLiteral("imovel")).toString();
    r.matricula = bloco.value(QStringLiteral("matricula")).toString();
    r.municipio = bloco.value(QStringLiteral("municipioComarca")).toString();
    r.estado = bloco.value(QStringLiteral("estado")).toString();
    r.data = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    r.perimetro = estado.perimetro;
    r.biomas = estado.biomasUtm;
    const bool temLei = estado.resultado.temLei;
    if (temLei)
        r.lei = estado.leiUtm;
    r.resultado = estado.resultado;
    r.fuso = estado.fuso;
    r.fonte = textoFonte(estado.leituraBiomas, temLei ? &estado.leituraLei : nullptr);

    QString erro;
    if (!t.escrever(caminho, r, &erro)) {
        host->messageBox(janela, titulo, QStringLiteral("Não foi possível exportar: ") + erro);
        return;
    }
    const QString nativo = QDir::toNativeSeparators(caminho);
    host->showMessage(QStringLiteral("Bioma do Imóvel — exportado (com a fonte): ") + nativo);
    if (host->askYesNo(janela, titulo, QStringLiteral("Exportado:\n%1\n\nAbrir agora?").arg(nativo)))
        host->openFile(caminho);
}

}  // namespace Bioma

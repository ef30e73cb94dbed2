// Commands whose tools are not built yet. Each already answers like the finished command when
// no drawing is open; with a drawing it tells the user, in the status line, that the tool is
// not available in this version instead of doing nothing.
#include "VerdantiComandos.h"
#include "ZavriHost.h"

namespace {

QString indisponivel(const QString& titulo)
{
    return titulo + QStringLiteral(": comando ainda não disponível nesta versão.");
}

void semDesenhoOuIndisponivel(ZavriHost* host, const char* titulo, const char* semDesenho)
{
    const QString t = QString::fromUtf8(titulo);
    if (!host->activeDrawing()) {
        host->messageBox(nullptr, t, QString::fromUtf8(semDesenho));
        return;
    }
    host->showMessage(indisponivel(t));
}

}  // namespace

void verdantiBiomaImovel(ZavriHost* host)
{
    semDesenhoOuIndisponivel(host, "Bioma do Imóvel", "Abra ou crie um desenho primeiro.");
}

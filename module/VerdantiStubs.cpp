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

void verdantiInserirApp(ZavriHost* host)
{
    semDesenhoOuIndisponivel(host, "Inserir APP", "Abra um desenho primeiro.");
}

void verdantiInserirEstrada(ZavriHost* host)
{
    semDesenhoOuIndisponivel(host, "Inserir Estrada", "Abra um desenho primeiro.");
}

void verdantiExportarCar(ZavriHost* host)
{
    semDesenhoOuIndisponivel(host, "Exportar SHP para o CAR", "Abra um desenho com os polígonos primeiro.");
}

void verdantiImportarCar(ZavriHost* host)
{
    semDesenhoOuIndisponivel(host, "Importar CAR", "Abra ou crie um desenho primeiro.");
}

void verdantiAreaConsolidada(ZavriHost* host)
{
    semDesenhoOuIndisponivel(host, "Área Consolidada", "Abra um desenho primeiro.");
}

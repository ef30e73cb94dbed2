#pragma once
// The "Baixar do IBGE" button of the biome window: the IBGE file server's folder
// listings, the choice of the newest biome archive, its download, and the
// checked replacement of the stored copy in the application's data folder.
#include <QString>
#include <QStringList>

class BiomaDialog;

namespace Bioma {

// The folder of the IBGE public file server that holds the biome vectors; ends in
// "/" so that the listing's relative links resolve inside it.
inline constexpr char kUrlPastaIbge[] =
    "https://geoftp.ibge.gov.br/informacoes_ambientais/estudos_ambientais/biomas/vetores/";
// The archive asked for when a listing offers none.
inline constexpr char kZipPadraoIbge[] = "Biomas_250mil.zip";
// No data for this long ends a download.
inline constexpr int kInatividadeIbgeMs = 60000;
// No body larger than this is collected.
inline constexpr qint64 kMaxCorpoIbge = qint64(1) << 30;

// What one folder listing offers.
struct Listagem {
    QString arquivo;     // the chosen archive link, percent-decoded; empty when none qualified
    int ano = -1;        // the year in that link, 0 when it names none; -1 when none qualified
    QStringList pastas;  // year sub-folder links, each once, newest year first
};

// Reads a listing page (decoded as UTF-8): every href in double quotes, skipping
// absolute and parent links. Pure.
Listagem lerListagemIbge(const QString& texto);

// The local file name for an archive whose decoded URL file name is `nome`: the part
// after the last "/" or "\" when it is only letters, digits, ".", "_" and "-" and ends
// in ".zip"; else kZipPadraoIbge. Pure.
QString nomeLocalIbge(const QString& nome);

// The click of "biomaBaixarIbge": lists the base folder (setting "Verdanti/biomaUrlPasta",
// default kUrlPastaIbge) and its year folders, downloads the newest archive under a
// window-modal progress dialog, checks it with the biome reader, stores it in the data
// folder "Biomas", records it in "Verdanti/biomaArquivo" and refreshes the window; a
// failure is shown in the window's info label, a cancel ends silently.
void baixarDoIbge(BiomaDialog* janela, int inatividadeMs = kInatividadeIbgeMs);

}  // namespace Bioma

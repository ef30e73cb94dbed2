#pragma once
// The "Baixar do IBGE" button of the biome window: the IBGE file server's folder
// listings, the choice of the newest biome archive, its download, and the
// checked replacement of the stored copy in the application's data folder.
#include <QString>
#include <QStringList>
#include <QUrl>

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
// No archive larger than this is downloaded.
inline constexpr qint64 kMaxCorpoIbge = qint64(1) << 30;
// No folder listing larger than this is read; the server's pages are a few KiB.
inline constexpr qint64 kMaxListagemIbge = qint64(8) << 20;

// What one folder listing offers.
struct Listagem {
    QString arquivo;     // the chosen archive link, percent-decoded; empty when none qualified
    int ano = -1;        // the year in that link, 0 when it names none; -1 when none qualified
    QStringList pastas;  // year sub-folder links, each once, newest year first
};

// Whether `url` lies on the server of `pasta` (same scheme and host). Only such links are
// followed: a link without "//" such as "file:..." or "qrc:..." would otherwise resolve to
// a local file, and "http:..." on an HTTPS listing would leave the secure connection. Pure.
bool mesmoServidorIbge(const QUrl& url, const QUrl& pasta);

// Reads a listing page (decoded as UTF-8) of the folder `pasta`: every href in double
// quotes, skipping absolute and parent links and links that, resolved against `pasta`,
// leave its server. Pure.
Listagem lerListagemIbge(const QString& texto, const QUrl& pasta = QUrl());

// The longest local archive name taken from the server.
inline constexpr int kMaxNomeLocalIbge = 120;

// The local file name for an archive whose decoded URL file name is `nome`: the part
// after the last "/" or "\" when it is only letters, digits, ".", "_" and "-", does not
// start with ".", is at most kMaxNomeLocalIbge characters and ends in ".zip"; else
// kZipPadraoIbge. Pure.
QString nomeLocalIbge(const QString& nome);

// The click of "biomaBaixarIbge": lists the base folder (setting "Verdanti/biomaUrlPasta",
// default kUrlPastaIbge) and its year folders, downloads the newest archive under a
// window-modal progress dialog straight into a temporary file of the data folder
// "Biomas", checks with the biome reader that it is a biome map and that the whole map is
// there, puts it in place in one step, records it in "Verdanti/biomaArquivo" and refreshes
// the window. A listing that fails, too large ones included, is passed over. A failure is
// shown in the window's info label (a disk's failure pointing to the disk, not the
// network), a cancel ends silently, and so does a window closed during a wait.
void baixarDoIbge(BiomaDialog* janela, int inatividadeMs = kInatividadeIbgeMs);

}  // namespace Bioma

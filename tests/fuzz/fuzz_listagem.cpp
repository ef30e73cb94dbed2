// libFuzzer target for the IBGE folder listing, a page from a server, and the local
// archive name taken from its links. Beyond memory errors it checks what the download
// relies on: an archive exactly when a year is given, folder links that end in "/",
// each once and newest first, no absolute or parent link, and a local name that is a
// bare ".zip" file name.
#include "biome/BiomaIbge.h"
#include "biome/BiomaImovel.h"

#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

bool relativo(const QString& link)
{
    return !link.startsWith(QLatin1Char('/')) && !link.startsWith(QLatin1String("..")) &&
           !link.contains(QLatin1String("://"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString texto = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const Bioma::Listagem l = Bioma::lerListagemIbge(texto);
    check(l.arquivo.isEmpty() == (l.ano == -1));
    check(l.arquivo.isEmpty() || relativo(l.arquivo));
    for (qsizetype i = 0; i < l.pastas.size(); ++i) {
        check(l.pastas[i].endsWith(QLatin1Char('/')) && relativo(l.pastas[i]));
        check(Bioma::anoNoNome(l.pastas[i]) != 0);
        check(l.pastas.indexOf(l.pastas[i]) == i);
        check(i == 0 || Bioma::anoNoNome(l.pastas[i - 1]) >= Bioma::anoNoNome(l.pastas[i]));
    }
    for (const QString& nome : {l.arquivo, texto}) {
        const QString local = Bioma::nomeLocalIbge(nome);
        check(!local.contains(QLatin1Char('/')) && !local.contains(QLatin1Char('\\')) && !local.contains(QLatin1Char(':')));
        check(local.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive));
    }
    return 0;
}

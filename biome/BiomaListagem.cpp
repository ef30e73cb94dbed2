// The IBGE folder listing and the local archive name: pure text work, apart from the
// window so that the fuzz target takes it alone.
#include "BiomaIbge.h"
#include "BiomaImovel.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace Bioma {

bool mesmoServidorIbge(const QUrl& url, const QUrl& pasta)
{
    return url.isValid() && url.scheme().compare(pasta.scheme(), Qt::CaseInsensitive) == 0 &&
           url.host().compare(pasta.host(), Qt::CaseInsensitive) == 0;
}

Listagem lerListagemIbge(const QString& texto, const QUrl& pasta)
{
    Listagem l;
    int melhor = -1;
    static const QRegularExpression href(QStringLiteral(R"re(href\s*=\s*"([^"?#]+)")re"),
                                         QRegularExpression::CaseInsensitiveOption);
    for (auto it = href.globalMatch(texto); it.hasNext();) {
        const QString link = QUrl::fromPercentEncoding(it.next().captured(1).toUtf8());
        if (link.startsWith(QLatin1Char('/')) || link.contains(QLatin1String("://")) ||
            link.startsWith(QLatin1String("..")))
            continue;
        // Judged here, before any score: a link the download would refuse must not push a
        // good one out of first place.
        if (!mesmoServidorIbge(pasta.resolved(QUrl(link)), pasta))
            continue;
        const QString chave = semAcento(link).toLower();
        if (link.endsWith(QLatin1Char('/'))) {
            if (anoNoNome(link) != 0 && !l.pastas.contains(link))
                l.pastas << link;
            continue;
        }
        if (!chave.endsWith(QLatin1String(".zip")) || !chave.contains(QLatin1String("bioma")))
            continue;
        static const char* const excluidos[] = {"municip", "lei", "dominio", "regioes", "regiao"};
        if (std::any_of(std::begin(excluidos), std::end(excluidos),
                        [&](const char* p) { return chave.contains(QLatin1String(p)); }))
            continue;
        const int ano = anoNoNome(link);
        const int pontos = 10 * ano + (chave.contains(QLatin1String("250")) ? 1 : 0);
        if (pontos > melhor) {
            melhor = pontos;
            l.arquivo = link;
            l.ano = ano;
        }
    }
    std::stable_sort(l.pastas.begin(), l.pastas.end(),
                     [](const QString& a, const QString& b) { return anoNoNome(a) > anoNoNome(b); });
    return l;
}

QString nomeLocalIbge(const QString& nome)
{
    // The name arrives fully decoded from the server's link, so it may carry either
    // separator; a Windows path must never be steered out of the data folder.
    const QString base = nome.mid(std::max(nome.lastIndexOf(QLatin1Char('/')), nome.lastIndexOf(QLatin1Char('\\'))) + 1);
    // A leading dot would hide the file (and ".." names the folder above); a name past
    // kMaxNomeLocalIbge characters fails on file systems with short name limits once the
    // "baixando_" prefix is added.
    static const QRegularExpression permitido(QStringLiteral(R"(\A[A-Za-z0-9_-][A-Za-z0-9._-]*\.[Zz][Ii][Pp]\z)"));
    return base.size() <= kMaxNomeLocalIbge && permitido.match(base).hasMatch() ? base
                                                                                 : QString::fromLatin1(kZipPadraoIbge);
}

}  // namespace Bioma

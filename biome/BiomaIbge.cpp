#include "BiomaIbge.h"

#include "BiomaDialog.h"
#include "formats/Zip.h"
#include "formats/SafeWrite.h"
#include "module/PluginTema.h"
#include "module/ZavriHost.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProgressDialog>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <functional>
#include <memory>

namespace Bioma {

namespace {

const QString kTituloProgresso = QStringLiteral("Baixar do IBGE");
const QString kParou = QStringLiteral("o servidor do IBGE parou de responder");
const QString kGrande = QStringLiteral("o arquivo passa de 1 GiB");
const QString kRodapeRede = QStringLiteral("\nConfira a internet ou use Escolher... com um arquivo já baixado.");
const QString kRodapeDisco =
    QStringLiteral("\nConfira o disco (espaço livre e permissão de gravação) ou use Escolher... com um arquivo já baixado.");

// What the network layer may hold of a reply that is not yet read. Without a bound it reads
// ahead of a busy window for as long as the server keeps sending, hundreds of MiB of an
// archive that the disk takes more slowly; with it the server waits.
constexpr qint64 kLeituraAdiante = qint64(1) << 20;

QString nativo(const QString& caminho) { return QDir::toNativeSeparators(caminho); }

// Qt's own text for a body it could not decompress is English and bare; this names the file.
// A compressed body that would grow past Qt's safety limit (a decompression bomb) ends the
// same way.
QString textoDescompressao(const QUrl& url)
{
    const QString nome = url.fileName(QUrl::FullyDecoded);
    return QStringLiteral("o servidor mandou %1 comprimido, e não foi possível descomprimi-lo (os dados estão "
                          "danificados ou cresceriam além do limite seguro)")
        .arg(nome.isEmpty() ? url.toString() : nome);
}

// What every download of one click shares. The window may be closed (and destroyed) by the
// host during any wait; `janela` then goes null and the click ends without a word.
struct Sessao {
    QNetworkAccessManager rede;
    QPointer<BiomaDialog> janela;
    QPointer<QProgressDialog> progresso;
    bool cancelado = false;
    int inatividadeMs = kInatividadeIbgeMs;

    bool parar() const { return cancelado || !janela; }
};

enum class Fim { Completo, Rede, Guardar, Parado };

// One blocking GET. Each piece of the body goes to `guardar` as it arrives, so no more than
// one piece is held here; more than `limite` bytes end the download with `textoLimite`, and
// `guardar` returning false ends it as a local failure (the caller words it). The time-out
// counts inactivity. *erro is set for Fim::Rede only.
Fim baixarUrl(Sessao& sessao, const QUrl& url, qint64 limite, const QString& textoLimite,
              const std::function<bool(const QByteArray&)>& guardar, QString* erro)
{
    if (sessao.parar())
        return Fim::Parado;
    QNetworkRequest pedido(url);
    pedido.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    pedido.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Zavrida"));
    QNetworkReply* resposta = sessao.rede.get(pedido);

    QEventLoop laco;
    // Qt passes the bound on to the connection only while a request is under way: set before
    // that, it holds back what reaches this thread, while the connection goes on reading into
    // a buffer of its own. So it is set again once each request (a redirect's too) is sent.
    const auto limitar = [resposta] { resposta->setReadBufferSize(kLeituraAdiante); };
    limitar();
    QObject::connect(resposta, &QNetworkReply::requestSent, &laco, limitar);
    QObject::connect(resposta, &QNetworkReply::metaDataChanged, &laco, limitar);
    QTimer relogio;
    relogio.setSingleShot(true);
    relogio.setInterval(sessao.inatividadeMs);
    bool parou = false;
    bool grande = false;
    bool naoGuardou = false;
    bool semProgresso = !sessao.progresso;  // also once the dialog is being destroyed
    qint64 recebido = 0;
    const auto ler = [&] {
        if (grande || naoGuardou)
            return;
        const QByteArray parte = resposta->readAll();
        if (parte.isEmpty())
            return;
        recebido += parte.size();
        if (recebido > limite)
            grande = true;
        else if (!guardar(parte))
            naoGuardou = true;
        if (grande || naoGuardou)
            resposta->abort();
    };
    QObject::connect(&relogio, &QTimer::timeout, &laco, [&] {
        parou = true;
        resposta->abort();
    });
    QObject::connect(resposta, &QNetworkReply::finished, &laco, &QEventLoop::quit);
    QObject::connect(resposta, &QNetworkReply::readyRead, &laco, ler);
    QObject::connect(resposta, &QNetworkReply::downloadProgress, &laco, [&](qint64 chegou, qint64 total) {
        if (total > limite) {
            grande = true;
            resposta->abort();
            return;
        }
        relogio.start();
        if (!semProgresso && total > 0) {
            sessao.progresso->setMaximum(int(total / 1024));
            sessao.progresso->setValue(int(chegou / 1024));
        }
    });
    if (sessao.progresso) {
        QObject::connect(sessao.progresso, &QProgressDialog::canceled, &laco, [&] {
            sessao.cancelado = true;
            resposta->abort();
        });
        // Goes with the window: nothing is left to wait for. The abort reports progress
        // once more, which must not reach the dialog being destroyed.
        QObject::connect(sessao.progresso, &QObject::destroyed, &laco, [&] {
            semProgresso = true;
            resposta->abort();
        });
    }
    relogio.start();
    if (!resposta->isFinished())
        laco.exec();
    if (resposta->error() == QNetworkReply::NoError)
        ler();

    Fim fim = Fim::Completo;
    if (sessao.parar())
        fim = Fim::Parado;
    else if (naoGuardou)
        fim = Fim::Guardar;
    else if (grande || resposta->error() != QNetworkReply::NoError) {
        fim = Fim::Rede;
        const QByteArray codificacao = resposta->rawHeader("Content-Encoding").trimmed();
        if (grande)
            *erro = textoLimite;
        else if (parou)
            *erro = kParou;
        else if (resposta->error() == QNetworkReply::UnknownContentError && !codificacao.isEmpty() &&
                 codificacao.compare("identity", Qt::CaseInsensitive) != 0)
            *erro = textoDescompressao(url);
        else
            *erro = resposta->errorString();
    }
    resposta->deleteLater();
    return fim;
}

// Why the file call that just failed on `arquivo` failed, in the safe writer's words.
QString causa(const QFile& arquivo)
{
    return SafeWrite::cause(SafeWrite::lastError(), arquivo.errorString());
}

// Why the downloaded archive at `caminho` (named `nome` on the server) may not replace the
// stored map; empty when it may. The reading near a test rectangle says whether it is a
// biome map at all, and the whole map is then checked, since the reader keeps whatever a
// cut map still holds and a cut map must not push out one that worked.
QString testar(const QString& caminho, const QString& nome)
{
    const Fonte fonte = carregarArquivo(caminho);
    const Leitura teste = lerFonte(fonte, QRectF(-48.9, -24.0, 0.01, 0.01));
    if (!teste.mensagemErro.isEmpty())
        return OdsWriter::errorFor(teste.mensagemErro, nome);
    if (teste.registrosLidos <= 0)
        return QStringLiteral("sem registros");
    return mapaIncompleto(fonte);
}

// Closes the click's progress dialog unless it went with the window.
struct FecharProgresso {
    Sessao& sessao;
    ~FecharProgresso() { delete sessao.progresso.data(); }
};

}  // namespace

void baixarDoIbge(BiomaDialog* janela, int inatividadeMs)
{
    const std::shared_ptr<Estado> estado = janela->estado();
    const QPointer<BiomaDialog> vigia(janela);
    const QUrl base(QSettings().value(QStringLiteral("Verdanti/biomaUrlPasta"), QString::fromLatin1(kUrlPastaIbge))
                        .toString(),
                    QUrl::TolerantMode);

    QString mensagem;
    bool local = false;  // the failure is the disk's, not the network's
    QString guardado;
    {
        Sessao sessao;
        sessao.janela = janela;
        sessao.inatividadeMs = inatividadeMs;
        sessao.progresso = new QProgressDialog(QStringLiteral("Consultando o IBGE..."), QStringLiteral("Cancelar"),
                                               0, 0, janela);
        const FecharProgresso fechar{sessao};
        sessao.progresso->setWindowTitle(kTituloProgresso);
        sessao.progresso->setWindowModality(Qt::WindowModal);
        sessao.progresso->setMinimumDuration(0);
        sessao.progresso->setAutoClose(false);
        sessao.progresso->setAutoReset(false);
        // A cancel between two downloads counts as well as one during a download.
        QObject::connect(sessao.progresso, &QProgressDialog::canceled, sessao.progresso,
                         [&sessao] { sessao.cancelado = true; });
        sessao.progresso->show();
        QCoreApplication::processEvents();

        QString erro;
        // The first listing past the cap. It is passed over like any listing that fails, and
        // explains the failure only when no listing offered an archive and the default one
        // failed too.
        QString listagemGrande;
        const auto listar = [&](const QUrl& url) {
            QByteArray pagina;
            const QString grande =
                QStringLiteral("a listagem %1 passa de %2 MiB").arg(url.toString()).arg(kMaxListagemIbge >> 20);
            const Fim fim = baixarUrl(
                sessao, url, kMaxListagemIbge, grande,
                [&pagina](const QByteArray& parte) {
                    pagina += parte;
                    return true;
                },
                &erro);
            if (fim == Fim::Rede && erro == grande && listagemGrande.isEmpty())
                listagemGrande = erro;
            return fim == Fim::Completo ? lerListagemIbge(QString::fromUtf8(pagina), url) : Listagem();
        };

        // Every link of a listing is on the base folder's server (the listing drops the others).
        const Listagem raiz = listar(base);
        if (sessao.parar())
            return;
        QUrl zip = base.resolved(
            QUrl(raiz.arquivo.isEmpty() ? QString::fromLatin1(kZipPadraoIbge) : raiz.arquivo));
        bool oferecido = !raiz.arquivo.isEmpty();  // a listing named the archive
        for (const QString& pasta : raiz.pastas) {
            const QUrl url = base.resolved(QUrl(pasta));
            const Listagem s = listar(url);
            if (sessao.parar())
                return;
            if (!s.arquivo.isEmpty() && s.ano > raiz.ano) {
                zip = url.resolved(QUrl(s.arquivo));
                oferecido = true;
                break;
            }
        }

        const QString nome = nomeLocalIbge(zip.fileName(QUrl::FullyDecoded));
        const QString pasta = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                              QStringLiteral("/Biomas");
        const QString temporario = pasta + QStringLiteral("/baixando_") + nome;
        const QString destino = pasta + QLatin1Char('/') + nome;
        // The archive goes to the temporary file as it arrives: a map of hundreds of MiB is
        // never held in memory.
        QFile arquivo(temporario);
        QString falhaLocal;
        if (!QDir().mkpath(pasta)) {
            local = true;
            mensagem = QStringLiteral("não foi possível gravar em ") + nativo(pasta);
        } else if (!arquivo.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            local = true;
            mensagem = QStringLiteral("não foi possível gravar em %1 (%2)").arg(nativo(pasta), causa(arquivo));
        } else {
            sessao.progresso->setLabelText(
                QStringLiteral("Baixando %1 do IBGE...\n(só desta vez — fica guardado para as próximas)").arg(nome));
            erro.clear();
            const Fim fim = baixarUrl(
                sessao, zip, kMaxCorpoIbge, kGrande,
                [&](const QByteArray& parte) {
                    if (arquivo.write(parte) == parte.size())
                        return true;
                    falhaLocal = causa(arquivo);
                    return false;
                },
                &erro);
            const qint64 tamanho = arquivo.size();
            arquivo.close();
            if (fim == Fim::Parado) {
                QFile::remove(temporario);
                return;
            }
            if (fim == Fim::Guardar || (fim == Fim::Completo && arquivo.error() != QFileDevice::NoError)) {
                local = true;
                mensagem = QStringLiteral("não foi possível gravar %1 (%2)")
                               .arg(nativo(temporario), falhaLocal.isEmpty() ? arquivo.errorString() : falhaLocal);
            } else if ((fim == Fim::Rede || tamanho == 0) && !oferecido && !listagemGrande.isEmpty()) {
                mensagem = listagemGrande;
            } else if (fim == Fim::Rede || tamanho == 0) {
                mensagem = QStringLiteral("não foi possível baixar %1: %2")
                               .arg(zip.toString(), erro.isEmpty() ? QStringLiteral("arquivo vazio") : erro);
            } else {
                QString motivo;
                const QString recusa = testar(temporario, nome);
                if (!recusa.isEmpty()) {
                    mensagem = QStringLiteral("o arquivo baixado não é o limite dos biomas (%1)").arg(recusa);
                } else if (!SafeWrite::replace(temporario, destino, &motivo)) {
                    local = true;
                    mensagem = motivo;  // names the final path and the cause
                } else {
                    guardado = destino;
                }
            }
            if (guardado.isEmpty())
                QFile::remove(temporario);
        }
    }
    // The window may have gone while the progress dialog closed.
    if (!vigia)
        return;

    if (!guardado.isEmpty()) {
        estado->arquivoBiomas = guardado;
        QSettings().setValue(QStringLiteral("Verdanti/biomaArquivo"), guardado);
        if (estado->host)
            estado->host->showMessage(QStringLiteral("Bioma do Imóvel — limite dos biomas baixado do IBGE: ") +
                                      nativo(guardado));
        janela->atualizar();
        return;
    }
    janela->info()->setText(QStringLiteral("Baixar do IBGE: ") + mensagem + (local ? kRodapeDisco : kRodapeRede));
    janela->info()->setStyleSheet(QStringLiteral("color:") + PluginTema::erro() + QStringLiteral(";"));
}

}  // namespace Bioma

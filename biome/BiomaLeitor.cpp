// The biome map reader. The national map is tens of megabytes and millions of
// vertices, and a property needs only the few square kilometres around it: the
// reader walks the records once, reads the points only of records and parts
// whose boxes meet the interest rectangle, and clips what it keeps. Every size
// and offset read from the file is untrusted and is added in 64-bit arithmetic
// against the byte count before anything is read at it. Of a ZIP archive only
// the chosen ".shp" and its ".dbf" are decoded.
#include "BiomaImovel.h"

#include "formats/Geometria.h"
#include "formats/Zip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace Bioma {

namespace {

const QString kSemShp = QStringLiteral("não há .shp dentro do .zip");
const QString kNaoAbre = QStringLiteral("não foi possível abrir o arquivo");
const QString kInvalido = QStringLiteral("o arquivo não é um .shp válido");
const QString kNaoPoligonos = QStringLiteral("o .shp não é de polígonos");
const QString kNaoGraus =
    QStringLiteral("as coordenadas do arquivo não estão em graus (use o arquivo do IBGE em SIRGAS 2000 geográfico)");
const QString kSemRegistros = QStringLiteral("o .shp não tem registros");

// Degrees, with half a degree of slack for maps whose edges were written loosely.
constexpr double kMaxLongitude = 180.5;
constexpr double kMaxLatitude = 90.5;

// Callers check the bounds; these only assemble the bytes.
qint32 be32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return qint32(quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | quint32(u[3]));
}

qint32 le32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return qint32(quint32(u[3]) << 24 | quint32(u[2]) << 16 | quint32(u[1]) << 8 | quint32(u[0]));
}

int le16(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return int(u[0]) | int(u[1]) << 8;
}

double leDouble(const char* p)
{
    quint64 bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | reinterpret_cast<const unsigned char*>(p)[i];
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

bool poligonal(qint32 tipo) { return tipo == 5 || tipo == 15 || tipo == 25; }

// Writers pad names with NULs as often as with blanks; neither belongs to the name.
QString limpo(QString texto)
{
    texto.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    return texto.trimmed();
}

bool valorNaTabela(const QByteArray& dbf, qint64 pos, int tamanho)
{
    return pos >= 0 && pos + tamanho <= dbf.size();
}

QString nomeDoValor(const QByteArray& dbf, qint64 pos, int tamanho)
{
    if (!valorNaTabela(dbf, pos, tamanho))
        return {};
    const QByteArray bytes = QByteArray::fromRawData(dbf.constData() + pos, tamanho);
    QString texto = QString::fromUtf8(bytes);
    if (texto.contains(QChar::ReplacementCharacter))
        texto = QString::fromLatin1(bytes);
    return limpo(texto);
}

QString nomeDoArquivo(const QString& caminho) { return QFileInfo(caminho).fileName(); }

// The path minus the last suffix of its file name (a file name without a dot stays whole).
QString semSufixo(const QString& caminho)
{
    const int barra = int(std::max(caminho.lastIndexOf(QLatin1Char('/')), caminho.lastIndexOf(QLatin1Char('\\'))));
    const int ponto = int(caminho.lastIndexOf(QLatin1Char('.')));
    return ponto > barra ? caminho.left(ponto) : caminho;
}

// The loose map's table: NAME.dbf, NAME.DBF, then any spelling of the same name in the
// folder, since maps copied from Windows arrive as Nome.Dbf on file systems that tell
// case apart.
QByteArray tabelaAoLado(const QString& caminho)
{
    const QString base = semSufixo(caminho);
    for (const QString& sufixo : {QStringLiteral(".dbf"), QStringLiteral(".DBF")}) {
        QFile f(base + sufixo);
        if (f.open(QIODevice::ReadOnly))
            return f.readAll();
    }
    const QFileInfo info(base + QStringLiteral(".dbf"));
    const QDir pasta = info.dir();
    const QString procurado = info.fileName();
    const QStringList nomes = pasta.entryList(QDir::Files | QDir::Hidden);
    for (const QString& nome : nomes) {
        if (nome.compare(procurado, Qt::CaseInsensitive) != 0)
            continue;
        QFile f(pasta.filePath(nome));
        if (f.open(QIODevice::ReadOnly))
            return f.readAll();
    }
    return {};
}

Geometria::Box caixaDe(const QRectF& r)
{
    Geometria::Box b;
    b.add(r.topLeft());
    b.add(r.bottomRight());
    return b;
}

// The box reaches into the rectangle, not only up to it: of a part that only touches the
// rectangle, or of a flat part (whose ring encloses nothing), the clip keeps no area, only
// points along an edge.
bool entraEm(const Geometria::Box& b, const Geometria::Box& r)
{
    return b.meets(r) && std::min(b.x1, r.x1) > std::max(b.x0, r.x0) && std::min(b.y1, r.y1) > std::max(b.y0, r.y0);
}

// A point of a map in degrees; anything else (not finite, or far outside longitude and
// latitude) is damage, and the part holding it is dropped. False for NaN.
bool emGraus(double x, double y) { return std::abs(x) <= kMaxLongitude && std::abs(y) <= kMaxLatitude; }

// A part index table as every writer makes it: the first part at point 0, each next one
// further on, all inside the points. Anything else is damage, and the parts it delimits
// would be pieces of several rings run together.
bool indicesInteiros(const char* indices, qint32 partes, qint32 pontos)
{
    qint32 anterior = -1;
    for (qint32 k = 0; k < partes; ++k) {
        const qint32 inicio = le32(indices + 4 * qint64(k));
        if ((k == 0 && inicio != 0) || inicio <= anterior || inicio >= pontos)
            return false;
        anterior = inicio;
    }
    return true;
}

// One record's parts, read once its box, counts and index table passed (steps of the
// record walk). *danificadas counts up for each part dropped for a point that is not in
// degrees.
void lerPartes(const char* conteudo, qint32 partes, qint32 pontos, const QRectF& retangulo, Aneis& kept,
               int* danificadas)
{
    const char* indices = conteudo + 44;
    const char* xy = indices + 4 * qint64(partes);
    const Geometria::Box interesse = caixaDe(retangulo);
    for (qint32 k = 0; k < partes; ++k) {
        const qint32 inicio = le32(indices + 4 * qint64(k));
        const qint32 fim = k == partes - 1 ? pontos : le32(indices + 4 * qint64(k + 1));
        if (qint64(fim) - inicio < 3)
            continue;
        // The box first: most parts of a national map lie far away and are never copied.
        const char* primeiro = xy + 16 * qint64(inicio);
        Geometria::Box b;
        bool danificada = false;
        for (qint32 j = 0; j < fim - inicio && !danificada; ++j) {
            const double x = leDouble(primeiro + 16 * qint64(j));
            const double y = leDouble(primeiro + 16 * qint64(j) + 8);
            danificada = !emGraus(x, y);
            b.add(QPointF(x, y));
        }
        if (danificada) {
            ++*danificadas;
            continue;
        }
        if (!entraEm(b, interesse))
            continue;
        Anel anel;
        anel.reserve(fim - inicio);
        for (qint32 j = 0; j < fim - inicio; ++j)
            anel.append(QPointF(leDouble(primeiro + 16 * qint64(j)), leDouble(primeiro + 16 * qint64(j) + 8)));
        Anel recortado = recortarAnel(anel, retangulo);
        if (!recortado.isEmpty())
            kept.append(std::move(recortado));
    }
}

// Sutherland–Hodgman equality: exact near zero within 1e-12, elsewhere relative.
bool igual(double a, double b)
{
    if (a == 0 || b == 0)
        return std::abs(a - b) <= 1e-12;
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

enum class Borda { Esquerda, Direita, Baixo, Cima };

bool dentro(const QPointF& p, Borda borda, double e)
{
    switch (borda) {
    case Borda::Esquerda: return p.x() >= e;
    case Borda::Direita: return p.x() <= e;
    case Borda::Baixo: return p.y() >= e;
    case Borda::Cima: return p.y() <= e;
    }
    return false;
}

QPointF cruzamento(const QPointF& a, const QPointF& b, Borda borda, double e)
{
    if (borda == Borda::Esquerda || borda == Borda::Direita)
        return QPointF(e, a.y() + (e - a.x()) / (b.x() - a.x()) * (b.y() - a.y()));
    return QPointF(a.x() + (e - a.y()) / (b.y() - a.y()) * (b.x() - a.x()), e);
}

}  // namespace

QString semAcento(const QString& texto)
{
    QString d = texto.normalized(QString::NormalizationForm_D);
    d.removeIf([](QChar c) { return c.category() == QChar::Mark_NonSpacing; });
    return d;
}

int anoNoNome(const QString& texto)
{
    static const QRegularExpression ano(QStringLiteral("(?<!\\d)(19[89]\\d|20\\d\\d)(?!\\d)"));
    int ultimo = 0;
    for (auto it = ano.globalMatch(texto); it.hasNext();)
        ultimo = it.next().captured(1).toInt();
    return ultimo;
}

QString escolherCampo(const QStringList& nomes, const QVector<char>& tipos)
{
    QStringList chaves;
    for (const QString& nome : nomes)
        chaves.append(semAcento(nome).toUpper());
    auto caractere = [&](int i) { return i < tipos.size() && tipos[i] == 'C'; };
    for (int i = 0; i < chaves.size(); ++i) {
        const QString& k = chaves[i];
        if (caractere(i) && k.contains(QLatin1String("BIOMA")) && !k.startsWith(QLatin1String("CD"))
            && !k.startsWith(QLatin1String("COD")) && !k.startsWith(QLatin1String("ID")))
            return nomes[i];
    }
    for (int i = 0; i < chaves.size(); ++i) {
        const QString& k = chaves[i];
        if (caractere(i)
            && (k.startsWith(QLatin1String("NOM")) || k.startsWith(QLatin1String("NM_")) || k == QLatin1String("NAME")))
            return nomes[i];
    }
    for (int i = 0; i < chaves.size(); ++i)
        if (caractere(i))
            return nomes[i];
    return {};
}

Anel recortarAnel(const Anel& anel, const QRectF& r)
{
    Anel pontos = anel;
    if (pontos.size() >= 2 && igual(pontos.first().x(), pontos.last().x())
        && igual(pontos.first().y(), pontos.last().y()))
        pontos.removeLast();
    const std::pair<Borda, double> bordas[] = {{Borda::Esquerda, r.x()},
                                               {Borda::Direita, r.x() + r.width()},
                                               {Borda::Baixo, r.y()},
                                               {Borda::Cima, r.y() + r.height()}};
    Anel saida;
    for (const auto& [borda, e] : bordas) {
        if (pontos.isEmpty())
            return {};
        saida.clear();
        saida.reserve(pontos.size() + 4);
        QPointF anterior = pontos.last();
        bool anteriorDentro = dentro(anterior, borda, e);
        for (const QPointF& atual : std::as_const(pontos)) {
            const bool atualDentro = dentro(atual, borda, e);
            if (atualDentro) {
                if (!anteriorDentro)
                    saida.append(cruzamento(anterior, atual, borda, e));
                saida.append(atual);
            } else if (anteriorDentro) {
                saida.append(cruzamento(anterior, atual, borda, e));
            }
            anterior = atual;
            anteriorDentro = atualDentro;
        }
        pontos.swap(saida);
    }
    if (pontos.size() < 3)
        return {};
    return pontos;
}

namespace detail {

Dbf lerDbf(const QByteArray& bytes)
{
    Dbf t;
    if (bytes.size() < 32)
        return t;
    const char* d = bytes.constData();
    t.ano = int(static_cast<unsigned char>(d[1])) + 1900;
    t.registros = le32(d + 4);
    t.tamanhoCabecalho = le16(d + 8);
    t.tamanhoRegistro = le16(d + 10);
    if (bytes.size() < 64)
        return t;
    for (qint64 off = 32; off + 32 <= bytes.size(); off += 32) {
        const char* f = d + off;
        if (static_cast<unsigned char>(f[0]) == 0x0D)
            break;
        const int n = int(qstrnlen(f, 11));
        t.nomes.append(limpo(QString::fromLatin1(f, n)));
        t.tipos.append(f[11]);
        t.tamanhos.append(int(static_cast<unsigned char>(f[16])));
    }
    return t;
}

bool tabelaCoerente(const Dbf& t, qint64 bytes)
{
    qint64 registro = 1;
    for (int tamanho : t.tamanhos)
        registro += tamanho;
    return !t.nomes.isEmpty() && t.tamanhoRegistro == registro && t.tamanhoCabecalho >= 33 + 32 * qint64(t.nomes.size())
        && t.tamanhoCabecalho <= bytes;
}

int escolherShp(const QStringList& entradas)
{
    int primeiro = -1;
    for (int i = 0; i < entradas.size(); ++i) {
        if (!entradas[i].endsWith(QLatin1String(".shp"), Qt::CaseInsensitive))
            continue;
        if (primeiro < 0)
            primeiro = i;
        const QString chave = semAcento(nomeDoArquivo(entradas[i])).toLower();
        if (chave.contains(QLatin1String("bioma")) && !chave.contains(QLatin1String("costeiro"))
            && !chave.contains(QLatin1String("marinho")))
            return i;
    }
    return primeiro;
}

}  // namespace detail

Leitura lerBytes(const QByteArray& shp, const QByteArray& dbfBytes, const QRectF& retangulo)
{
    Leitura r;
    const qint64 n = shp.size();
    const char* s = shp.constData();
    if (n < 100 || be32(s) != 9994) {
        r.mensagemErro = kInvalido;
        return r;
    }
    if (!poligonal(le32(s + 32))) {
        r.mensagemErro = kNaoPoligonos;
        return r;
    }
    const double xmin = leDouble(s + 36), ymin = leDouble(s + 44), xmax = leDouble(s + 52), ymax = leDouble(s + 60);
    if (std::abs(xmin) > kMaxLongitude || std::abs(xmax) > kMaxLongitude || std::abs(ymin) > kMaxLatitude ||
        std::abs(ymax) > kMaxLatitude) {
        r.mensagemErro = kNaoGraus;
        return r;
    }

    const detail::Dbf dbf = detail::lerDbf(dbfBytes);
    r.campo = escolherCampo(dbf.nomes, dbf.tipos);
    const int coluna = r.campo.isEmpty() ? -1 : int(dbf.nomes.indexOf(r.campo));
    // A table whose header does not add up puts every value somewhere else than it says:
    // its names are not read at all, and the records it should name count as damaged.
    const bool tabelaInteira = dbfBytes.isEmpty() || detail::tabelaCoerente(dbf, dbfBytes.size());
    qint64 antes = 0;
    for (int c = 0; c < coluna; ++c)
        antes += dbf.tamanhos[c];
    if (dbf.ano >= 1990 && dbf.ano <= 2100)
        r.ano = dbf.ano;

    if (n < 112) {
        r.mensagemErro = kSemRegistros;
        return r;
    }
    // The walk is damaged when it stops before the end the header gives, or meets a record
    // header out of sequence that holds no shape of a map: the records from there on are lost.
    const qint64 declarado = 2 * qint64(be32(s + 24));
    const Geometria::Box interesse = caixaDe(retangulo);
    bool perdeu = false;
    qint64 off = 100;
    qint64 i = 0;
    qint64 primeiroNumero = 0;
    for (;;) {
        const qint64 conteudo = 2 * qint64(be32(s + off + 4));
        if (off + 8 + conteudo > n || conteudo < 4) {
            if (i == 0)
                r.mensagemErro = kSemRegistros;
            else
                perdeu = true;
            break;
        }
        const char* c = s + off + 8;
        const qint32 tipo = le32(c);
        // Writers number from 1, a few from 0; a header read from inside a record holds
        // neither the next number nor a shape type of the map.
        if (i == 0)
            primeiroNumero = be32(s + off);
        else if (be32(s + off) != primeiroNumero + i && tipo != 0 && !poligonal(tipo)) {
            perdeu = true;
            break;
        }
        if (poligonal(tipo) && conteudo >= 44) {
            Geometria::Box caixa;
            caixa.add(QPointF(leDouble(c + 4), leDouble(c + 12)));
            caixa.add(QPointF(leDouble(c + 20), leDouble(c + 28)));
            const qint32 partes = le32(c + 36);
            const qint32 pontos = le32(c + 40);
            // A box that is not finite tells nothing (a writer fed a damaged point): the
            // parts' own boxes decide then.
            const bool caixaConhecida = std::isfinite(leDouble(c + 4)) && std::isfinite(leDouble(c + 12)) &&
                                        std::isfinite(leDouble(c + 20)) && std::isfinite(leDouble(c + 28));
            if (!caixaConhecida || entraEm(caixa, interesse)) {
                // Counts that do not fit the record's own length, or an index table out of
                // order, leave nothing of the record that can be trusted.
                if (partes < 1 || pontos < 1 || conteudo < 44 + 4 * qint64(partes) + 16 * qint64(pontos)
                    || !indicesInteiros(c + 44, partes, pontos)) {
                    ++r.registrosDanificados;
                } else {
                    Feicao f;
                    bool semNome = false;
                    if (coluna < 0 && tabelaInteira) {
                        f.nome = QStringLiteral("Bioma %1").arg(i + 1);
                    } else if (tabelaInteira) {
                        const qint64 pos = dbf.tamanhoCabecalho + i * dbf.tamanhoRegistro + 1 + antes;
                        semNome = !valorNaTabela(dbfBytes, pos, dbf.tamanhos[coluna]);
                        f.nome = nomeDoValor(dbfBytes, pos, dbf.tamanhos[coluna]);
                    } else {
                        semNome = true;
                    }
                    lerPartes(c, partes, pontos, retangulo, f.aneis, &r.partesDanificadas);
                    if (!f.aneis.isEmpty()) {
                        if (semNome)
                            ++r.registrosDanificados;
                        else
                            r.feicoes.append(std::move(f));
                    }
                }
            }
        }
        off += 8 + conteudo;
        ++i;
        if (off + 12 > n) {
            perdeu = declarado > off;
            break;
        }
    }
    if (perdeu) {
        // The table says how many records the map had (no more than its bytes hold); without
        // it, at least one is gone.
        const qint64 esperados =
            tabelaInteira && !dbfBytes.isEmpty()
                ? std::min<qint64>(dbf.registros, (dbfBytes.size() - dbf.tamanhoCabecalho) / dbf.tamanhoRegistro)
                : 0;
        r.registrosDanificados += int(std::clamp<qint64>(esperados - i, 1, std::numeric_limits<int>::max()));
    }
    r.registrosLidos = int(std::min<qint64>(i, std::numeric_limits<int>::max()));
    return r;
}

namespace {

// The map's bytes and texts. A loose ".shp" is mapped into `mapeado` when one is given
// (the bytes then live as long as it stays open) and copied otherwise.
Fonte carregar(const QString& caminho, QFile* mapeado)
{
    Fonte f;
    f.arquivo = nomeDoArquivo(caminho);
    QFile proprio;
    QFile& arquivo = mapeado ? *mapeado : proprio;
    arquivo.setFileName(caminho);
    if (!arquivo.open(QIODevice::ReadOnly)) {
        f.mensagemErro = kNaoAbre;
        return f;
    }
    const QString nomeArquivo = f.arquivo;
    if (caminho.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) {
        OdsWriter::ZipArchive zip(arquivo.readAll());
        arquivo.close();
        QStringList nomes;
        if (zip.error().isEmpty())
            for (const OdsWriter::ZipEntryInfo& e : zip.entries())
                nomes.append(e.name);
        const int iShp = detail::escolherShp(nomes);
        QString erro = zip.error();
        if (iShp >= 0) {
            const QString entrada = nomes[iShp];
            f.arquivo = nomeArquivo + QStringLiteral(" › ") + nomeDoArquivo(entrada);
            f.shp = zip.decode(iShp, &erro);
            const QString base = entrada.chopped(4);
            int iDbf = -1;
            if (!base.isEmpty())
                for (int k = 0; k < nomes.size(); ++k)
                    if (nomes[k].compare(base + QStringLiteral(".dbf"), Qt::CaseInsensitive) == 0)
                        iDbf = k;
            if (!f.shp.isEmpty() && iDbf >= 0) {
                f.dbf = zip.decode(iDbf, &erro);
                // A table that does not decode is a damaged download, not a map without names.
                if (f.dbf.isEmpty() && !erro.isEmpty())
                    f.shp.clear();
            }
        }
        if (f.shp.isEmpty()) {
            f.dbf.clear();
            f.mensagemErro = erro.isEmpty() ? kSemShp : erro;
            return f;
        }
    } else {
        // The whole file is walked once; mapping it spares a copy of a national map.
        const qint64 tamanho = arquivo.size();
        uchar* mapa = mapeado && tamanho > 0 ? arquivo.map(0, tamanho) : nullptr;
        f.shp = mapa ? QByteArray::fromRawData(reinterpret_cast<const char*>(mapa), tamanho) : arquivo.readAll();
        f.dbf = tabelaAoLado(caminho);
    }
    f.anoNoNome = anoNoNome(nomeArquivo + QLatin1Char(' ') + f.arquivo);
    return f;
}

}  // namespace

Fonte carregarArquivo(const QString& caminho)
{
    return carregar(caminho, nullptr);
}

Leitura lerFonte(const Fonte& fonte, const QRectF& retangulo)
{
    Leitura r;
    if (!fonte.mensagemErro.isEmpty()) {
        r.arquivo = fonte.arquivo;
        r.mensagemErro = fonte.mensagemErro;
        return r;
    }
    r = lerBytes(fonte.shp, fonte.dbf, retangulo);
    r.arquivo = fonte.arquivo;
    if (fonte.anoNoNome != 0)
        r.ano = fonte.anoNoNome;
    return r;
}

Leitura lerArquivo(const QString& caminho, const QRectF& retangulo)
{
    QFile mapeado;
    return lerFonte(carregar(caminho, &mapeado), retangulo);
}

QString mapaIncompleto(const Fonte& fonte)
{
    const QByteArray& shp = fonte.shp;
    const qint64 n = shp.size();
    const char* s = shp.constData();
    if (n < 100)
        return kInvalido;
    const qint64 declarado = 2 * qint64(be32(s + 24));
    if (declarado != n)
        return QStringLiteral("o .shp está incompleto: tem %1 bytes e o cabeçalho diz %2")
            .arg(numero(double(n), 0), numero(double(declarado), 0));
    qint64 registros = 0;
    for (qint64 off = 100; off < n; ++registros) {
        const QString cortado = QStringLiteral("o registro %1 do .shp está incompleto").arg(registros + 1);
        if (off + 8 + 4 > n)
            return cortado;
        const qint64 conteudo = 2 * qint64(be32(s + off + 4));
        if (conteudo < 4 || off + 8 + conteudo > n)
            return cortado;
        const char* c = s + off + 8;
        if (poligonal(le32(c))) {
            if (conteudo < 44)
                return cortado;
            const qint64 partes = le32(c + 36), pontos = le32(c + 40);
            if (partes < 0 || pontos < 0 || conteudo < 44 + 4 * partes + 16 * pontos)
                return cortado;
        }
        off += 8 + conteudo;
    }

    const QByteArray& dbf = fonte.dbf;
    if (dbf.size() < 32)
        return QStringLiteral("falta o .dbf com os nomes dos %1 registros do .shp").arg(numero(double(registros), 0));
    const qint64 linhas = quint32(le32(dbf.constData() + 4));
    if (linhas != registros)
        return QStringLiteral("o .dbf tem %1 registros e o .shp tem %2")
            .arg(numero(double(linhas), 0), numero(double(registros), 0));
    const qint64 fim = le16(dbf.constData() + 8) + linhas * le16(dbf.constData() + 10);
    if (fim > dbf.size())
        return QStringLiteral("o .dbf está incompleto: tem %1 bytes e os seus %2 registros pedem %3")
            .arg(numero(double(dbf.size()), 0), numero(double(linhas), 0), numero(double(fim), 0));
    // What the reader cannot take whole (records out of sequence, counts or part indexes that
    // do not fit) is as good as cut: the map that works stays.
    const Leitura lida = lerBytes(shp, dbf, QRectF(-180, -90, 360, 180));
    if (!lida.mensagemErro.isEmpty())
        return lida.mensagemErro;
    if (lida.registrosDanificados > 0)
        return QStringLiteral("%1 registro(s) do .shp incompleto(s) ou ilegível(is)")
            .arg(numero(double(lida.registrosDanificados), 0));
    return {};
}

}  // namespace Bioma

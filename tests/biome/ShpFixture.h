/*
 * Builds the geometry, index and table of a shapefile in memory from one Mapa value and can save
 * them side by side. A Mapa is filled by hand or parsed from text by descrito. The geometry and
 * the index both take their records from detail::conteudo and their start from detail::cabecalho,
 * which keeps lengths and offsets in step. Table rows follow the order of registros, and that
 * order alone ties a name to its shape. Building changes nothing in the Mapa, and shape types and
 * ring closure are written as given.
 */
#pragma once
// Small polygon shapefiles for the biome reader's suites, written from a compact
// description: one record per line, "Name: x y, x y, x y | x y, ..." with "|"
// between the record's parts (points as written, no closing point added).
// The bytes follow the ESRI layout; the suites damage them on purpose.
#include <QByteArray>
#include <QFile>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtEndian>

#include <cstring>
#include <limits>
#include <optional>

namespace ShpFixture {

// Each entry of partes is one ring. The type is held apart from the one in Mapa, which goes to the
// file header, so a single record can differ from its file.
struct Registro {
    QString nome;
    QVector<QVector<QPointF>> partes;
    int tipo = 5;  // 0 writes a null shape
};

// The name is cut to 10 bytes and the width must fit in one byte, as the field descriptor stores
// it that way.
struct Coluna {
    QByteArray nome;
    char tipo = 'C';
    int tamanho = 50;
};

struct Mapa {
    int tipo = 5;
    QVector<Registro> registros;
    // 'C' columns hold the record's name, the others its number.
    QVector<Coluna> colunas{{"CD_BIOMA", 'N', 4}, {"NOM_BIOMA", 'C', 60}};
    // Changes only the bytes of the 'C' columns; the header names no encoding in either case.
    bool latin1 = false;
    int anoByte = 119;                 // 2019
    std::optional<QRectF> caixa;       // the header's box; the records' when not set

    QByteArray shp() const;
    QByteArray shx() const;
    QByteArray dbf() const;
    // base + ".shp", ".shx", ".dbf"; no ".dbf" when `comTabela` is false.
    bool gravar(const QString& base, bool comTabela = true) const;
};

// An entry without exactly two numbers' worth of words is dropped, and a word that is not a number
// reads as 0.
inline QVector<QPointF> pontos(const QString& texto)
{
    QVector<QPointF> saida;
    for (const QString& par : texto.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList xy = par.simplified().split(QLatin1Char(' '));
        if (xy.size() == 2)
            saida.append(QPointF(xy[0].toDouble(), xy[1].toDouble()));
    }
    return saida;
}

// "A: 0 0, 9 0, 9 9 | 20 0, 21 0, 21 1" gives one record A with two parts of three points. The
// first colon ends the name, and a line without one is skipped.
inline Mapa descrito(const QString& texto)
{
    Mapa m;
    for (const QString& linha : texto.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const int dois = int(linha.indexOf(QLatin1Char(':')));
        if (dois < 0)
            continue;
        Registro r;
        r.nome = linha.left(dois).trimmed();
        for (const QString& parte : linha.mid(dois + 1).split(QLatin1Char('|')))
            r.partes.append(pontos(parte));
        m.registros.append(r);
    }
    return m;
}

namespace detail {

// The format mixes byte orders: file code, lengths, record numbers and index entries are
// big-endian, the rest little-endian.
inline void be(QByteArray& b, qint32 v)
{
    char c[4];
    qToBigEndian(v, c);
    b.append(c, 4);
}
inline void le(QByteArray& b, qint32 v)
{
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}
inline void le16(QByteArray& b, int v)
{
    b.append(char(v & 0xff));
    b.append(char((v >> 8) & 0xff));
}
inline void led(QByteArray& b, double v)
{
    char c[8];
    qToLittleEndian(v, c);
    b.append(c, 8);
}

inline QRectF caixaDe(const QVector<QVector<QPointF>>& partes)
{
    // The box starts inside out, so the first point sets all four sides; if it is still inside out
    // at the end there were no points and a zero box is returned.
    double x0 = std::numeric_limits<double>::max(), y0 = x0, x1 = -x0, y1 = -x0;
    for (const auto& p : partes)
        for (const QPointF& q : p) {
            x0 = std::min(x0, q.x());
            y0 = std::min(y0, q.y());
            x1 = std::max(x1, q.x());
            y1 = std::max(y1, q.y());
        }
    if (x0 > x1)
        return {};
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

inline void caixa(QByteArray& b, const QRectF& r)
{
    led(b, r.left());
    led(b, r.top());
    led(b, r.right());
    led(b, r.bottom());
}

// Type 4 bytes, box 32, counts 8, then 4 per part and 16 per point: one ring of 5 points takes 128
// bytes. A null shape is the type alone.
inline QByteArray conteudo(const Registro& r)
{
    QByteArray c;
    le(c, r.tipo);
    if (r.tipo == 0)
        return c;
    caixa(c, caixaDe(r.partes));
    int total = 0;
    for (const auto& p : r.partes)
        total += int(p.size());
    le(c, int(r.partes.size()));
    le(c, total);
    // Each part is stored as the index of its first point: parts of 5 and 4 points give 0 and 5.
    int inicio = 0;
    for (const auto& p : r.partes) {
        le(c, inicio);
        inicio += int(p.size());
    }
    for (const auto& p : r.partes)
        for (const QPointF& q : p) {
            led(c, q.x());
            led(c, q.y());
        }
    if (r.tipo == 15 || r.tipo == 25) {  // the M (and Z) ranges and values
        const int blocos = r.tipo == 15 ? 2 : 1;
        for (int k = 0; k < blocos; ++k) {
            led(c, 0);
            led(c, 0);
            for (int i = 0; i < total; ++i)
                led(c, 0);
        }
    }
    return c;
}

// The size passed in includes these 100 bytes and is stored in 16-bit words, hence the halving.
inline QByteArray cabecalho(const Mapa& m, qint64 bytes)
{
    QByteArray h;
    be(h, 9994);
    for (int i = 0; i < 5; ++i)
        be(h, 0);
    be(h, qint32(bytes / 2));
    le(h, 1000);
    le(h, m.tipo);
    QVector<QVector<QPointF>> todas;
    for (const Registro& r : m.registros)
        todas += r.partes;
    caixa(h, m.caixa ? *m.caixa : caixaDe(todas));
    for (int i = 0; i < 4; ++i)
        led(h, 0);
    return h;
}

}  // namespace detail

inline QByteArray Mapa::shp() const
{
    QByteArray corpo;
    int numero = 1;
    for (const Registro& r : registros) {
        const QByteArray c = detail::conteudo(r);
        detail::be(corpo, numero++);
        // The length leaves out the 8 bytes of number and length that precede the content.
        detail::be(corpo, int(c.size() / 2));
        corpo += c;
    }
    return detail::cabecalho(*this, 100 + corpo.size()) + corpo;
}

// Offsets count those 8 bytes too: after a first record of 128 bytes at 100, the second starts at
// 236, stored as 118.
inline QByteArray Mapa::shx() const
{
    QByteArray corpo;
    qint64 off = 100;
    for (const Registro& r : registros) {
        const qint64 n = detail::conteudo(r).size();
        detail::be(corpo, qint32(off / 2));
        detail::be(corpo, qint32(n / 2));
        off += 8 + n;
    }
    return detail::cabecalho(*this, 100 + corpo.size()) + corpo;
}

inline QByteArray Mapa::dbf() const
{
    // Starts at 1 for the deletion mark before each row; the default columns give 1 + 4 + 60 = 65.
    int registro = 1;
    for (const Coluna& c : colunas)
        registro += c.tamanho;
    QByteArray d;
    d.append(char(3));
    d.append(char(anoByte));
    d.append(char(1));
    d.append(char(1));
    detail::le(d, int(registros.size()));
    detail::le16(d, 32 + 32 * int(colunas.size()) + 1);
    detail::le16(d, registro);
    d.append(QByteArray(20, '\0'));
    for (const Coluna& c : colunas) {
        QByteArray f(32, '\0');
        std::memcpy(f.data(), c.nome.constData(), size_t(std::min<qsizetype>(c.nome.size(), 10)));
        f[11] = c.tipo;
        f[16] = char(c.tamanho);
        d += f;
    }
    d.append(char(0x0D));
    int numero = 1;
    for (const Registro& r : registros) {
        d.append(' ');
        for (const Coluna& c : colunas) {
            QByteArray v = c.tipo == 'C' ? (latin1 ? r.nome.toLatin1() : r.nome.toUtf8())
                                         : QByteArray::number(numero).rightJustified(c.tamanho, ' ');
            // Cut and padded in bytes, so a long UTF-8 name may end in the middle of a character.
            v = v.left(c.tamanho);
            d += v + QByteArray(c.tamanho - int(v.size()), ' ');
        }
        ++numero;
    }
    d.append(char(0x1A));
    return d;
}

// Stops at the first file that cannot be written; those already written stay.
inline bool Mapa::gravar(const QString& base, bool comTabela) const
{
    auto escrever = [](const QString& caminho, const QByteArray& bytes) {
        QFile f(caminho);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    return escrever(base + QStringLiteral(".shp"), shp()) && escrever(base + QStringLiteral(".shx"), shx())
        && (!comTabela || escrever(base + QStringLiteral(".dbf"), dbf()));
}

}  // namespace ShpFixture

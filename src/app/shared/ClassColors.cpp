#include "ClassColors.h"

#include <QByteArray>
#include <QHash>
#include <QPainter>
#include <QPixmap>

#include <iterator>

namespace classcolors {

namespace {

struct TFixedClass
{
    const char *Name;
    QRgb Color;
};

// Legend order. The lab server's report keeps the same table: change both together.
constexpr TFixedClass Fixed[] = {
    {"crack", 0xD55E00}, // vermillion
    {"leak", 0x0072B2},  // blue
    {"rub", 0x56B4E9},   // sky blue
    {"noise", 0x888850}, // olive grey
};
// Other classes, by a hash of the name.
constexpr QRgb Others[] = {0xE69F00, 0x009E73, 0xCC79A7}; // orange, bluish green, reddish purple

int FixedIndex(const QString &ClassText)
{
    for (int I = 0; I < int(std::size(Fixed)); ++I)
        if (ClassText.compare(QLatin1String(Fixed[I].Name), Qt::CaseInsensitive) == 0)
            return I;
    return -1;
}

} // namespace

QColor ClassColor(const QString &ClassText)
{
    const int I = FixedIndex(ClassText);
    if (I >= 0)
        return QColor(Fixed[I].Color);
    // FNV-1a over the UTF-8 bytes with ASCII letters lowered: the server hashes the same way.
    quint32 Hash = 2166136261u;
    for (char C : ClassText.toUtf8()) {
        const unsigned char B = static_cast<unsigned char>(C >= 'A' && C <= 'Z' ? C - 'A' + 'a' : C);
        Hash = (Hash ^ B) * 16777619u;
    }
    return QColor(Others[Hash % std::size(Others)]);
}

bool ClassBefore(const QString &A, const QString &B)
{
    const int Fa = FixedIndex(A), Fb = FixedIndex(B);
    if (Fa >= 0 || Fb >= 0)
        return Fa >= 0 && (Fb < 0 || Fa < Fb);
    const int ByName = A.compare(B, Qt::CaseInsensitive);
    return ByName != 0 ? ByName < 0 : A < B;
}

QIcon ClassMark(const QString &ClassText)
{
    // The hits list sets its 300 marks every 2 s: one icon per colour.
    static QHash<QRgb, QIcon> Made;
    const QColor Color = ClassColor(ClassText);
    auto It = Made.find(Color.rgb());
    if (It != Made.end())
        return *It;
    QPixmap Dot(12, 12);
    Dot.fill(Qt::transparent);
    QPainter P(&Dot);
    P.setRenderHint(QPainter::Antialiasing);
    P.setPen(Qt::NoPen);
    P.setBrush(Color);
    P.drawEllipse(QRectF(1, 1, 10, 10));
    P.end();
    return *Made.insert(Color.rgb(), QIcon(Dot));
}

} // namespace classcolors

// libFuzzer over the agents text: any stored text and any directory. Reading is lenient, writing
// strict: what the check list writes back must read as the same choice restricted to the directory,
// and ticking and writing again must change nothing.
#include "AgentsText.h"
#include "FuzzInput.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    TFuzzInput in(Data, Size);
    QList<TClientAgent> dir;
    const int agents = in.Byte() % 8;
    for (int i = 0; i < agents; ++i) {
        TClientAgent a;
        // Few distinct ids, so that the text names them (and the directory repeats them) often.
        a.AgentId = in.Bool() ? static_cast<qint32>(in.Byte() % 16) : static_cast<qint32>(in.Int64());
        a.Name = in.Text();
        dir << a;
    }
    const QString ticks = in.Text();
    const QString text = in.RestAsUtf8();

    const TAgentsChoice choice = ReadAgentsText(text);
    FUZZ_CHECK(!choice.All || choice.Ids.isEmpty());

    // The strict form of a choice reads back as exactly that choice.
    QStringList ids;
    for (qint32 id : choice.Ids)
        ids << QString::number(id);
    const TAgentsChoice again = ReadAgentsText(choice.All ? QStringLiteral("*") : "in:" + ids.join(','));
    FUZZ_CHECK(again.All == choice.All && again.Ids == choice.Ids);

    FUZZ_CHECK(AgentsPicks(dir).size() == dir.size() + 1);

    // Through the check list and back: the ids of the directory that the text names, in its order.
    const QString ticked = AgentsTicked(text, dir);
    const QString stored = AgentsTextFromTicked(ticked, dir);
    const TAgentsChoice kept = ReadAgentsText(stored);
    if (choice.All) {
        FUZZ_CHECK(ticked == QLatin1String("0") && stored == QLatin1String("*") && kept.All);
    } else {
        QList<qint32> expected;
        for (const TClientAgent &a : dir)
            if (choice.Ids.contains(a.AgentId))
                expected << a.AgentId;
        FUZZ_CHECK(!kept.All && kept.Ids == expected);
        FUZZ_CHECK(stored.startsWith(QLatin1String("in:")));
    }
    FUZZ_CHECK(AgentsTicked(stored, dir) == ticked);

    // Any check-list value gives ascending, distinct positions inside the list.
    const int count = int(dir.size()) + 1;
    const QList<int> positions = TickedPositions(ticks, count);
    FUZZ_CHECK(std::is_sorted(positions.begin(), positions.end()));
    FUZZ_CHECK(std::adjacent_find(positions.begin(), positions.end()) == positions.end());
    for (int p : positions)
        FUZZ_CHECK(p >= 0 && p < count);
    const QString fromTicks = AgentsTextFromTicked(ticks, dir);
    FUZZ_CHECK((fromTicks == QLatin1String("*")) == positions.contains(0));
    return 0;
}

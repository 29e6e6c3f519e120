// kestrane-report's report.json: the summary over the records, and the document in the layout the
// page and the tests read (a record to a line).
#include "report.h"

#include <map>
#include <set>

JsonValue summaryOf(const std::vector<JsonValue>& records, size_t walked, bool cut, size_t reused, bool thumbnails,
                    const std::string& thumbnailNote)
{
    std::map<std::string, double> files, total;
    double failed = 0, timedOut = 0, crashed = 0, withProblems = 0, unchecked = 0;
    std::map<std::string, double> kinds;
    for (const JsonValue& r : records) {
        const std::string& status = textOf(r, "status");
        // What was not looked at is neither a model, an anim nor a picture, nor a check that failed.
        unchecked += status == notChecked;
        kinds[status == notChecked ? "" : textOf(r, "kind")]++;
        failed += status != "ok" && status != notChecked;
        timedOut += status == "timed out";
        crashed += status == "crashed";
        withProblems += !itemsOf(r, "problems").empty();
        std::set<std::string> seen;
        for (const JsonValue& p : itemsOf(r, "problems")) {
            total[textOf(p, "kind")] += numberOf(p, "count");
            if (seen.insert(textOf(p, "kind")).second) files[textOf(p, "kind")]++;
        }
    }
    JsonValue s = JsonValue::object();
    s["files"] = double(walked) + unchecked;
    s["checked"] = double(records.size()) - unchecked;
    s["reused"] = double(reused);
    s["interrupted"] = cut;
    for (const char* k : {"model", "anim", "picture"}) s[std::string(k) + "s"] = kinds[k];
    s["failed"] = failed;
    s["timedOut"] = timedOut;
    s["crashed"] = crashed;
    s["notChecked"] = unchecked;
    s["withProblems"] = withProblems;
    JsonValue byKind = JsonValue::object(), counts = JsonValue::object();
    for (const ProblemKind& k : problemKinds) {
        byKind[k.name] = files[k.name];
        counts[k.name] = total[k.name];
    }
    s["filesByProblem"] = byKind;
    s["countsByProblem"] = counts;
    s["thumbnails"] = thumbnails;
    s["thumbnailNote"] = thumbnailNote.empty() ? JsonValue() : JsonValue(thumbnailNote);
    return s;
}

std::string reportText(const std::string& root, const std::string& checker, const std::vector<JsonValue>& records,
                       const JsonValue& summary)
{
    Json j;
    j.beginObject();
    j.key("version").value(int32_t(reportVersion));
    j.key("root").value(root);
    j.key("checker").value(checker);
    j.key("problemKinds").beginArray();
    for (const ProblemKind& k : problemKinds) {
        j.beginObject();
        j.key("kind").value(k.name);
        j.key("meaning").value(k.meaning);
        j.endObject();
    }
    j.endArray();
    j.key("summary");
    writeValue(j, summary);
    j.key("failures").beginArray();
    for (const JsonValue& r : records)
        if (textOf(r, "status") != "ok" && textOf(r, "status") != notChecked) j.value(textOf(r, "path"));
    j.endArray();
    j.key("files").beginArray();
    for (const JsonValue& r : records) {
        writeValue(j, r);
        j.text += "\n";
    }
    j.endArray();
    j.endObject();
    j.text += "\n";
    return j.text;
}

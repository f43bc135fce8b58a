/*
 * Hands written fields to a single listener; for a save, these are the ones whose value in the
 * image differs from the noted copy.
 */
#include "params/paramchanges.h"

#include "params/autobackup.h"
#include "params/parameterimage.h"

namespace {

ParameterWritesFn g_listener = nullptr;

}  // namespace

void SetParameterWritesListener(ParameterWritesFn listener)
{
    g_listener = listener;
}

void TellSavedFields(ParameterSet set, const std::string& screen)
{
    if (g_listener == nullptr)
        return;
    const ParameterImage* before = NotedParameterImage(set);
    std::vector<WrittenField> fields;
    for (const ParameterField& f : FieldsOf(set)) {
        // Keeps both old and new passwords out of the listener's list.
        if (IsPasswordField(f))
            continue;
        const int32_t now = ValueIn(f, g_parameterImage);
        // Without a noted image every remaining field is reported, with an empty old text.
        if (before != nullptr && ValueIn(f, *before) == now)
            continue;
        fields.push_back({set, FieldName(set, f),
                          before != nullptr ? FieldValueText(f, ValueIn(f, *before)) : "",
                          FieldValueText(f, now)});
    }
    TellWrittenFields(screen, std::move(fields));
}

void TellWrittenFields(const std::string& source, std::vector<WrittenField> fields)
{
    // A save that changed nothing stays silent.
    if (g_listener != nullptr && !fields.empty())
        g_listener(source, fields);
}

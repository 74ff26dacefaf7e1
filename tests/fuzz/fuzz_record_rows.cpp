// The record download list's readers of outside bytes: the records of a
// device's file search answer (200-byte records, as far as the answer's
// length reaches) turned into rows with their texts, download records and
// removal commands, and the "Ret" of a device's answer text.
//
// Input: byte 0 picks the reader (bit 0) and the sports-camera rules (bit
// 1), byte 1 the record count, then the bytes (the answer, or its text).
#include <cjson/cJSON.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "app/files/RecordRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    size_t n = 0;
    if (data[0] % 2 == 0) {
        const auto rows = RecordRules::FromFileData(bytes.data(), bytes.size(), data[1], (data[0] & 2) != 0);
        for (const auto& r : rows) {
            r->VType = RecordRules::VTypeOf(r->videoType, r->VType);
            n += strlen(RecordRules::KindKey(*r, (data[0] & 2) != 0));
            const auto labels = RecordRules::TimeLabels(r->timeBegin, r->timeEnd);
            n += labels.first.size() + labels.second.size();
            n += RecordRules::SizeText(r->fileSize).size() + RecordRules::ThumbnailName(r->timeBegin).size();
            const D264_AVI_FILE_DATA f = RecordRules::FileDataOf(*r);
            if (f.sFileName[sizeof f.sFileName - 1] != 0) __builtin_trap();
            const std::string text = RecordRules::RemoveFileCommand(
                1, RecordRules::addDeleteFileWithName(r->fileName, r->streemType, 0, ""));
            // The name stays one JSON string: one item that holds it.
            cJSON* root = cJSON_Parse(text.c_str());
            const cJSON* list = cJSON_GetObjectItemCaseSensitive(
                cJSON_GetObjectItemCaseSensitive(root, "OPRemoveFile"), "FileNameList");
            const cJSON* name = cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(list, 0), "FileName");
            if (!root || cJSON_GetArraySize(list) != 1 || !cJSON_IsString(name) ||
                r->fileName != name->valuestring)
                __builtin_trap();
            cJSON_Delete(root);
        }
        if (!rows.empty()) n += static_cast<size_t>(RecordRules::NextSearchStart(rows).dwSecond);
    } else {
        n = static_cast<size_t>(RecordRules::AnswerRet(bytes.c_str()));
    }
    volatile size_t sink = n;
    (void)sink;
    return 0;
}

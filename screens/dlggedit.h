// Edit Program: edits a stored program one line at a time. The controller keeps the
// program and the line cursor and splits the line under it into an N number, a command
// word and six address fields; the screen moves them between registers and controls.
#pragma once

#include <cstdint>

#include "screens/jog.h"
#include "screens/progline.h"

class CEditProgramDlg : public JogDialog {
public:
    CEditProgramDlg();

    bool OnInitDialog() override;
    void OnTimer(int timerId) override;

    // Reads the edited line. A full refresh shows all of it; a changes-only refresh shows
    // only what the controller changed since it was last shown, so typed text stays until
    // then. A failed read changes nothing.
    void RefreshEditedLine(bool full);

    void OnPosition();
    void OnPreviousLine();
    void OnNextLine();
    void OnJump();
    void OnInsert();
    void OnDelete();
    void OnDeleteLines();
    void OnPreviousWord();
    void OnNextWord();
    void OnUpdate();
    void OnSave();

private:
    bool TakeFieldValues(int32_t* values);
    void WriteFieldBlock(const int32_t* values);
    void ShowCounters();
    void ShowCommandWord();

    // Values last shown.
    int32_t m_nLineNumber = 0;
    unsigned m_refreshes = 0;  // refreshes of the line begun, to tell when one came between
    int32_t m_fieldValues[LINE_FIELD_COUNT] = {};
    uint8_t m_fieldFlags[LINE_FIELD_COUNT] = {};
    // The field block as last read: its controller-owned words go back as they came.
    uint16_t m_fieldBlock[LINE_FIELD_BLOCK_REGISTERS] = {};
    // The last refresh was clean (see link/cleanread.h); else nothing is written back.
    bool m_readClean = true;
};

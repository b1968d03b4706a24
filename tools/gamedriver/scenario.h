// A scenario of the game driver: one command a line, run between the frames of the real runner.
//
//   frames N                       runs N frames
//   until VAR OP VALUE [max N]     runs frames until VAR OP VALUE holds (OP: == != < >); fails
//                                  after N frames (default 600)
//   set VAR VALUE                  writes a variable (VALUE =VAR2: the value of VAR2)
//   print VAR...                   prints "VAR = value" per variable, in the runner's text form
//   expect VAR VALUE               fails unless VAR equals VALUE
//   key DOWN|UP|PRESS CODE         a key (virtual-key code); PRESS is down for one frame
//   mouse X Y                      moves the pointer to window pixel (X, Y)
//   click X Y [left|right]         moves there and presses the button for one frame
//   goto ROOM                      room_goto at the next step
//   trace room on|off              prints "room N" as each room starts
//   trace text on|off              prints every line of text drawn: text "STRING" X Y
//   trace sound on|off             prints every sound that starts: sound N
//   trace sprite on|off            prints every sprite drawn by draw_sprite, draw_sprite_ext or
//                                  draw_self: sprite N FRAME X Y ANGLE
//   shot FILE                      writes the last presented frame as a PNG
//   count OBJECT [N]               prints "count OBJECT = N", the object's live instances (with
//                                  those of its children); with N, fails unless there are N
//   call NAME [ARG...]             calls the script whose method global.NAME holds, else the
//                                  builtin NAME (self: the global object), and prints
//                                  "NAME(ARG, ...) = result"; a runtime error fails the scenario;
//                                  an ARG =VAR passes the value of VAR
//   pad attach|detach N            attaches or detaches virtual game controller N (SDL virtual
//                                  joysticks, read by the runner's real pad back end); attaches at
//                                  the start of a scenario happen before the runner starts
//   pad button N CODE down|up      holds or lets go a control of pad N by the runner's button code
//                                  (32769 face button 1 .. 32784 d-pad right; the triggers 32775
//                                  and 32776 are pulled fully)
//   pad axis N CODE VALUE          moves a stick axis of pad N (32785 .. 32788) to VALUE in -1..1,
//                                  positive right and down
//   create OBJECT X Y              makes an instance of OBJECT at room position (X, Y), depth 0
//   ensure OBJECT X Y              the same, only when OBJECT has no instance yet
//   faces A B C                    the next launch of the dice gives them the faces A, B and C
//                                  (1 to 6) in place of their random faces; several queue up
//   total N VAR... | total off     fails unless the VARs add up to N, now and after every frame
//                                  from now on (until "total off")
//
// VAR is global.NAME, OBJECT.NAME (the first instance of that object) or OBJECT[i].NAME (the i-th
// instance in creation order; -1 the last); NAME may be a builtin variable. A VALUE is a number or a text
// (quoted when it holds spaces); numbers compare as numbers, anything else by its text form. Blank
// lines and lines starting with "#" are skipped. A variable that was never given a value prints as
// "<unset>".
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace gamedriver {

struct Command {
    int line = 0;
    std::vector<std::string> words;
};

// Splits the scenario into commands; false with `error` set on an unknown command or a command
// with the wrong number of words.
bool parse_scenario(const std::string& text, std::vector<Command>* commands, std::string* error);

// Runs the "pad attach" commands at the head of the scenario (before the runner starts) and
// removes them; false with `error` set when one fails.
bool attach_leading_pads(std::vector<Command>* commands, std::string* error);
// Detaches every pad the scenario attached.
void detach_all_pads();

// Runs the parsed commands between the frames of the runner. Installed as the runner's main-loop
// driver: `next_frame` is called before each frame and says whether to run it.
class Scenario {
public:
    Scenario(std::vector<Command> commands, FILE* out);

    // Whether to run another frame; false at the end of the scenario or on a failure.
    bool next_frame();
    bool failed() const { return failed_; }
    bool finished() const { return finished_; }
    // Called as each room starts.
    void room_started(int index);
    // Called for every line of text drawn, and every sound that starts.
    void text_drawn(const std::string& text, float x, float y);
    void sound_started(int sound);
    void sprite_drawn(int sprite, int subimg, float x, float y, float angle);

private:
    // Runs commands that do not need a frame; true when a frame is wanted next.
    bool run_until_frame();
    bool run_command(const Command& c);
    bool run_pad(const Command& c);
    bool fail(const Command& c, const std::string& message);
    // Whether the variables of the `total` in force add up to its number.
    bool check_total();

    std::vector<Command> commands_;
    FILE* out_;
    size_t next_ = 0;
    int frames_left_ = 0;
    // An `until` in progress: its command and the frames it has run.
    const Command* until_ = nullptr;
    int until_frames_ = 0;
    int until_max_ = 0;
    // Releases due after the next frame (key and button presses of one frame).
    std::vector<std::pair<int, int>> releases_;   // (kind 0 key / 1 button, code)
    const Command* total_ = nullptr;
    int total_frame_ = 0;
    bool trace_room_ = false;
    bool trace_text_ = false;
    bool trace_sound_ = false;
    bool trace_sprite_ = false;
    std::vector<int> rooms_before_first_frame_;
    bool failed_ = false;
    bool finished_ = false;
    int frame_ = 0;
};

}  // namespace gamedriver

/* exported init, enable, disable */
// Test-only, GNOME Shell 43 (extensions are plain scripts there): the shell
// refuses Eval and its screenshot calls outside unsafe mode, and the
// real-shell lane drives and reads the shell through them.

function init() {
}

function enable() {
    global.context.unsafe_mode = true;
}

function disable() {
    global.context.unsafe_mode = false;
}

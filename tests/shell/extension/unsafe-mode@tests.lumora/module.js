// Test-only, GNOME Shell 45 and later (extensions are modules there): the
// shell refuses Eval and its screenshot calls outside unsafe mode, and the
// real-shell lane drives and reads the shell through them.
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

export default class UnsafeMode extends Extension {
    enable() {
        global.context.unsafe_mode = true;
    }

    disable() {
        global.context.unsafe_mode = false;
    }
}

// The shell's built-in window operations. They are not rows of the command
// table: the shell runs them itself, after its permission table has allowed them.
import { currentBridge } from './bridge';

const operation = <T>(name: string, args?: Record<string, unknown>) => currentBridge().invoke<T>(name, args);

export const windowControls = {
  minimize: () => operation<null>('plugin:window|minimize'),
  toggleMaximize: () => operation<null>('plugin:window|toggle_maximize'),
  close: () => operation<null>('plugin:window|close'),
  startDragging: () => operation<null>('plugin:window|start_dragging'),
  isMaximized: () => operation<boolean>('plugin:window|is_maximized'),
};

// Page-side half of the WebDriver server: finds elements, keeps their references, reads their
// state and acts on them as a user would. Installs itself once per document as a hidden global;
// the server runs `window.__QUORVANE_WEBDRIVER__.run(request)` and gets a JSON reply text.
(() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__QUORVANE_WEBDRIVER__')) return;

  const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';
  const WINDOW_KEY = 'window-fcc6-11e5-b4f8-330a88ab9d7f';
  const stringify = JSON.stringify.bind(JSON);
  const parse = JSON.parse.bind(JSON);
  const documentTag = Math.random().toString(36).slice(2, 10) + Date.now().toString(36);
  const ID_SHAPE = /^[a-z0-9]+-\d+$/;
  let counter = 0;
  const byId = new Map();
  const idOf = new WeakMap();

  class Failure extends Error {
    constructor(code, message) {
      super(message);
      this.code = code;
    }
  }
  const fail = (code, message) => {
    throw new Failure(code, message);
  };

  // ---- element references -------------------------------------------------------------------

  function reference(element) {
    let id = idOf.get(element);
    if (!id) {
      counter += 1;
      id = documentTag + '-' + counter;
      idOf.set(element, id);
      byId.set(id, element);
    }
    return { [ELEMENT_KEY]: id };
  }

  function lookup(id) {
    if (typeof id !== 'string') fail('invalid argument', 'an element reference must be a string');
    const element = byId.get(id);
    if (!element) {
      if (ID_SHAPE.test(id) && !id.startsWith(documentTag + '-')) {
        fail('stale element reference', 'the element belongs to a page that has been left');
      }
      fail('no such element', 'no element is known by the reference ' + id);
    }
    if (!element.isConnected) fail('stale element reference', 'the element is no longer attached to the page');
    return element;
  }

  function describe(element) {
    if (!(element instanceof Element)) return String(element);
    let text = '<' + element.localName;
    for (const name of ['id', 'class', 'data-testid']) {
      const value = element.getAttribute(name);
      if (value) text += ' ' + name + '="' + value + '"';
    }
    return text + '>';
  }

  // ---- values between client and page ------------------------------------------------------

  function serialize(value, seen) {
    if (value === undefined || value === null) return null;
    const type = typeof value;
    if (type === 'boolean' || type === 'string') return value;
    if (type === 'number') return Number.isFinite(value) ? value : null;
    if (type === 'bigint' || type === 'symbol') return null;
    if (value instanceof Element) {
      if (!value.isConnected) fail('stale element reference', 'a returned element is no longer attached to the page');
      return reference(value);
    }
    if (value === window) return { [WINDOW_KEY]: 'main' };
    if (seen.has(value)) fail('javascript error', 'the result holds a cyclic reference');
    seen.add(value);
    try {
      const listLike =
        Array.isArray(value) ||
        value instanceof NodeList ||
        value instanceof HTMLCollection ||
        Object.prototype.toString.call(value) === '[object Arguments]';
      if (listLike) return Array.from(value, (item) => serialize(item, seen));
      if (typeof value.toJSON === 'function') return serialize(value.toJSON(), seen);
      const out = {};
      for (const key of Object.keys(value)) {
        let item;
        try {
          item = value[key];
        } catch (error) {
          item = null;
        }
        out[key] = serialize(item, seen);
      }
      return out;
    } finally {
      seen.delete(value);
    }
  }

  function deserialize(value) {
    if (Array.isArray(value)) return value.map(deserialize);
    if (value && typeof value === 'object') {
      if (Object.prototype.hasOwnProperty.call(value, ELEMENT_KEY)) return lookup(value[ELEMENT_KEY]);
      if (Object.prototype.hasOwnProperty.call(value, WINDOW_KEY)) return window;
      const out = {};
      for (const key of Object.keys(value)) out[key] = deserialize(value[key]);
      return out;
    }
    return value;
  }

  // ---- what the user sees -------------------------------------------------------------------

  function parentOf(node) {
    if (node.parentElement) return node.parentElement;
    const root = node.getRootNode && node.getRootNode();
    return root && root.host ? root.host : null;
  }

  function isDisplayed(element) {
    if (!element.isConnected) return false;
    const name = element.localName;
    if (name === 'input' && element.type === 'hidden') return false;
    if (name === 'option' || name === 'optgroup') {
      const list = element.closest('select, datalist');
      return list ? list.localName === 'select' && isDisplayed(list) : true;
    }
    if (name === 'noscript' || name === 'template' || element.closest('template')) return false;
    let opacity = 1;
    for (let node = element; node; node = parentOf(node)) {
      const style = getComputedStyle(node);
      if (style.display === 'none') return false;
      opacity *= Number.parseFloat(style.opacity || '1');
    }
    const own = getComputedStyle(element);
    if (own.visibility === 'hidden' || own.visibility === 'collapse') return false;
    if (opacity === 0) return false;
    return hasSize(element);
  }

  function hasSize(element) {
    const rect = element.getBoundingClientRect();
    if (rect.width > 0 && rect.height > 0) return true;
    for (const child of element.children) {
      const style = getComputedStyle(child);
      if (style.display !== 'none' && style.visibility !== 'hidden' && hasSize(child)) return true;
    }
    return false;
  }

  function isDisabled(element) {
    try {
      return element.matches(':disabled');
    } catch (error) {
      return false;
    }
  }

  function visibleText(element) {
    if (!isDisplayed(element)) return '';
    const text = typeof element.innerText === 'string' ? element.innerText : element.textContent || '';
    return text.replace(/\u00a0/g, ' ').replace(/^[ \t\r\n]+|[ \t\r\n]+$/g, '');
  }

  function scrollIntoView(element) {
    element.scrollIntoView({ block: 'end', inline: 'nearest', behavior: 'instant' });
  }

  function inViewCenter(element) {
    const rects = element.getClientRects();
    if (rects.length === 0) return null;
    const r = rects[0];
    const left = Math.max(0, Math.min(r.left, r.right));
    const right = Math.min(window.innerWidth, Math.max(r.left, r.right));
    const top = Math.max(0, Math.min(r.top, r.bottom));
    const bottom = Math.min(window.innerHeight, Math.max(r.top, r.bottom));
    if (right <= left || bottom <= top) return null;
    return { x: Math.floor((left + right) / 2), y: Math.floor((top + bottom) / 2) };
  }

  function requireInteractable(element) {
    if (!isDisplayed(element)) fail('element not interactable', describe(element) + ' is not displayed');
    if (isDisabled(element)) fail('element not interactable', describe(element) + ' is disabled');
  }

  // ---- finding ------------------------------------------------------------------------------

  function linkText(anchor) {
    return visibleText(anchor);
  }

  function find({ using, value, root, multiple }) {
    const scope = root == null ? document : lookup(root);
    let found;
    switch (using) {
      case 'css selector':
        try {
          found = Array.from(scope.querySelectorAll(value));
        } catch (error) {
          fail('invalid selector', 'not a valid CSS selector: ' + value);
        }
        break;
      case 'tag name':
        found = Array.from(scope.getElementsByTagName(value));
        break;
      case 'link text':
      case 'partial link text': {
        const anchors = Array.from(scope.querySelectorAll('a'));
        found = anchors.filter((a) =>
          using === 'link text' ? linkText(a) === value : linkText(a).includes(value),
        );
        break;
      }
      case 'xpath': {
        let snapshot;
        try {
          snapshot = document.evaluate(value, scope, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null);
        } catch (error) {
          fail('invalid selector', 'not a valid XPath expression: ' + value);
        }
        found = [];
        for (let i = 0; i < snapshot.snapshotLength; i += 1) {
          const node = snapshot.snapshotItem(i);
          if (!(node instanceof Element)) fail('invalid selector', 'the XPath expression selects something that is not an element');
          found.push(node);
        }
        break;
      }
      default:
        fail('invalid argument', 'unknown location strategy ' + using);
    }
    if (multiple) return found.map(reference);
    if (found.length === 0) fail('no such element', 'no element matches ' + using + ' ' + stringify(value));
    return reference(found[0]);
  }

  // ---- acting -------------------------------------------------------------------------------

  function mouse(type, target, point, extra) {
    const init = {
      bubbles: true,
      cancelable: true,
      composed: true,
      view: window,
      clientX: point.x,
      clientY: point.y,
      screenX: point.x + window.screenX,
      screenY: point.y + window.screenY,
      button: 0,
      buttons: type === 'mousedown' || type === 'pointerdown' ? 1 : 0,
      detail: type.startsWith('pointer') || type.startsWith('mouseo') || type === 'mousemove' ? 0 : 1,
      ...extra,
    };
    const event = type.startsWith('pointer')
      ? new PointerEvent(type, { pointerId: 1, pointerType: 'mouse', isPrimary: true, ...init })
      : new MouseEvent(type, init);
    return target.dispatchEvent(event);
  }

  function focusableFrom(node) {
    for (let n = node; n && n instanceof Element; n = parentOf(n)) {
      if (n.matches('a[href], button, input, select, textarea, [tabindex], [contenteditable]:not([contenteditable="false"])') && !isDisabled(n)) {
        return n;
      }
    }
    return null;
  }

  function selectOption(option) {
    const select = option.closest('select');
    if (!select) return;
    if (isDisabled(option) || isDisabled(select)) fail('element not interactable', describe(option) + ' is disabled');
    const before = option.selected;
    option.selected = select.multiple ? !before : true;
    if (option.selected !== before) {
      select.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
      select.dispatchEvent(new Event('change', { bubbles: true }));
    }
  }

  function click(element) {
    if (element.localName === 'option') {
      const select = element.closest('select');
      if (select) {
        scrollIntoView(select);
        requireInteractable(select);
        selectOption(element);
        return null;
      }
    }
    scrollIntoView(element);
    requireInteractable(element);
    const point = inViewCenter(element);
    if (!point) fail('element not interactable', describe(element) + ' has no visible area to click');
    const target = document.elementFromPoint(point.x, point.y);
    if (!target || (target !== element && !element.contains(target))) {
      fail(
        'element click intercepted',
        describe(element) + ' is not clickable at point (' + point.x + ', ' + point.y + '): ' +
          describe(target) + ' would receive the click',
      );
    }
    mouse('pointerover', target, point);
    mouse('mouseover', target, point);
    mouse('pointermove', target, point);
    mouse('mousemove', target, point);
    const pointerAllowed = mouse('pointerdown', target, point);
    const downAllowed = pointerAllowed && mouse('mousedown', target, point);
    if (downAllowed) {
      const focusable = focusableFrom(target);
      if (focusable) {
        if (document.activeElement !== focusable) focusable.focus({ preventScroll: true });
      } else if (document.activeElement && document.activeElement !== document.body) {
        document.activeElement.blur();
      }
    }
    mouse('pointerup', target, point);
    mouse('mouseup', target, point);
    mouse('click', target, point);
    return null;
  }

  const TEXT_INPUT_TYPES = new Set(['text', 'search', 'url', 'tel', 'email', 'password', 'number', '']);

  function isTextControl(element) {
    return (
      element.localName === 'textarea' ||
      (element.localName === 'input' && TEXT_INPUT_TYPES.has((element.getAttribute('type') || '').toLowerCase()))
    );
  }

  function isEditable(element) {
    return isTextControl(element) || element.isContentEditable ||
      (element.localName === 'input' && !['hidden', 'button', 'image', 'reset', 'submit', 'checkbox', 'radio'].includes(element.type));
  }

  function setValue(element, value) {
    const proto = Object.getPrototypeOf(element);
    const descriptor = Object.getOwnPropertyDescriptor(proto, 'value');
    if (descriptor && descriptor.set) descriptor.set.call(element, value);
    else element.value = value;
  }

  function clear(element) {
    if (!isEditable(element)) fail('invalid element state', describe(element) + ' cannot be cleared');
    scrollIntoView(element);
    requireInteractable(element);
    if (element.readOnly) fail('invalid element state', describe(element) + ' is read-only');
    if (document.activeElement !== element) element.focus({ preventScroll: true });
    if (element.isContentEditable) {
      if (element.innerHTML === '') return null;
      element.innerHTML = '';
    } else {
      if (element.value === '') {
        element.blur();
        return null;
      }
      setValue(element, '');
    }
    element.dispatchEvent(new InputEvent('input', { bubbles: true, composed: true, inputType: 'deleteContent' }));
    element.dispatchEvent(new Event('change', { bubbles: true }));
    element.blur();
    return null;
  }

  const SPECIAL_KEYS = {
    '\uE000': 'Unidentified', '\uE001': 'Cancel', '\uE002': 'Help', '\uE003': 'Backspace',
    '\uE004': 'Tab', '\uE005': 'Clear', '\uE006': 'Enter', '\uE007': 'Enter', '\uE008': 'Shift',
    '\uE009': 'Control', '\uE00A': 'Alt', '\uE00B': 'Pause', '\uE00C': 'Escape', '\uE00D': ' ',
    '\uE00E': 'PageUp', '\uE00F': 'PageDown', '\uE010': 'End', '\uE011': 'Home',
    '\uE012': 'ArrowLeft', '\uE013': 'ArrowUp', '\uE014': 'ArrowRight', '\uE015': 'ArrowDown',
    '\uE016': 'Insert', '\uE017': 'Delete', '\uE03D': 'Meta',
  };
  const MODIFIERS = { Shift: 'shiftKey', Control: 'ctrlKey', Alt: 'altKey', Meta: 'metaKey' };

  function keyEvent(type, target, key, modifiers) {
    const code = key.length === 1 ? (/[a-z]/i.test(key) ? 'Key' + key.toUpperCase() : /\d/.test(key) ? 'Digit' + key : '') : key;
    const event = new KeyboardEvent(type, {
      key,
      code,
      bubbles: true,
      cancelable: true,
      composed: true,
      view: window,
      ...modifiers,
    });
    return target.dispatchEvent(event);
  }

  function inputEvent(target, type, inputType, data) {
    const init = { bubbles: true, composed: true, cancelable: type === 'beforeinput', inputType, data };
    return target.dispatchEvent(new InputEvent(type, init));
  }

  function editText(element, inputType, text) {
    if (element.isContentEditable) {
      const command = inputType === 'insertText' ? 'insertText'
        : inputType === 'insertLineBreak' ? 'insertLineBreak'
          : inputType === 'deleteContentBackward' ? 'delete' : 'forwardDelete';
      document.execCommand(command, false, text);
      return;
    }
    if (!inputEvent(element, 'beforeinput', inputType, text)) return;
    const value = element.value;
    let start = value.length;
    let end = value.length;
    try {
      if (element.selectionStart != null) {
        start = element.selectionStart;
        end = element.selectionEnd;
      }
    } catch (error) {
      // Some input types keep no selection: edit at the end.
    }
    let next;
    let caret;
    if (inputType === 'deleteContentBackward') {
      if (start === end && start > 0) start -= 1;
      next = value.slice(0, start) + value.slice(end);
      caret = start;
    } else if (inputType === 'deleteContentForward') {
      if (start === end && end < value.length) end += 1;
      next = value.slice(0, start) + value.slice(end);
      caret = start;
    } else {
      next = value.slice(0, start) + text + value.slice(end);
      caret = start + text.length;
    }
    if (element.maxLength >= 0 && next.length > element.maxLength && inputType.startsWith('insert')) return;
    setValue(element, next);
    try {
      element.setSelectionRange(caret, caret);
    } catch (error) {
      // The same input types that keep no selection.
    }
    inputEvent(element, 'input', inputType, inputType.startsWith('insert') ? text : null);
  }

  function moveCaret(element, key) {
    if (element.isContentEditable || element.selectionStart == null) return;
    const length = element.value.length;
    let at = element.selectionStart;
    if (key === 'ArrowLeft') at = Math.max(0, at - 1);
    else if (key === 'ArrowRight') at = Math.min(length, element.selectionEnd + 1);
    else if (key === 'Home' || key === 'ArrowUp' || key === 'PageUp') at = 0;
    else at = length;
    element.setSelectionRange(at, at);
  }

  function submitImplicitly(element) {
    const form = element.form;
    if (!form) return;
    const submitter = form.querySelector('button:not([type]), button[type="submit"], input[type="submit"], input[type="image"]');
    if (submitter) {
      if (!isDisabled(submitter)) submitter.click();
      return;
    }
    const fields = Array.from(form.elements).filter((f) => isTextControl(f) && f.localName === 'input');
    if (fields.length === 1) form.requestSubmit();
  }

  // What a key does once its keydown was not cancelled: the same as a user's key press.
  function keyDownDefault(target, key, held) {
    const editable = isEditable(target) && !target.readOnly && !isDisabled(target);
    if (key.length === 1 && (held.ctrlKey || held.metaKey)) {
      if (key.toLowerCase() === 'a' && isTextControl(target)) target.select();
      return;
    }
    if (key.length === 1) {
      if (keyEvent('keypress', target, key, held) && editable) editText(target, 'insertText', key);
    } else if (key === 'Enter') {
      keyEvent('keypress', target, key, held);
      if (target.localName === 'textarea' || target.isContentEditable) {
        if (editable) editText(target, 'insertLineBreak', '\n');
      } else if (target.localName === 'input') {
        submitImplicitly(target);
      } else if (target.localName === 'button' || target.localName === 'a') {
        target.click();
      }
    } else if (key === 'Backspace' && editable) {
      editText(target, 'deleteContentBackward', null);
    } else if (key === 'Delete' && editable) {
      editText(target, 'deleteContentForward', null);
    } else if (['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown'].includes(key)) {
      if (isTextControl(target)) moveCaret(target, key);
    }
  }

  function keyName(character, held) {
    const special = SPECIAL_KEYS[character];
    if (special) return special;
    return held.shiftKey && character.length === 1 ? character.toUpperCase() : character;
  }

  function sendKeys(element, text) {
    if (element.localName === 'input' && element.type === 'file') {
      fail('unsupported operation', 'choosing files is not supported');
    }
    scrollIntoView(element);
    requireInteractable(element);
    if (element.readOnly && isTextControl(element)) fail('element not interactable', describe(element) + ' is read-only');
    if (document.activeElement !== element) {
      element.focus({ preventScroll: true });
      if (isTextControl(element)) {
        try {
          element.setSelectionRange(element.value.length, element.value.length);
        } catch (error) {
          // Input types without a selection.
        }
      }
    }
    const held = { shiftKey: false, ctrlKey: false, altKey: false, metaKey: false };
    const heldKeys = [];
    for (const character of Array.from(text)) {
      const target = document.activeElement || element;
      if (character === '\uE000') {
        for (const key of heldKeys.splice(0)) {
          held[MODIFIERS[key]] = false;
          keyEvent('keyup', target, key, held);
        }
        continue;
      }
      const key = keyName(character, held);
      if (MODIFIERS[key]) {
        const flag = MODIFIERS[key];
        held[flag] = !held[flag];
        if (held[flag]) heldKeys.push(key);
        keyEvent(held[flag] ? 'keydown' : 'keyup', target, key, held);
        continue;
      }
      if (keyEvent('keydown', target, key, held)) keyDownDefault(target, key, held);
      keyEvent('keyup', target, key, held);
    }
    for (const key of heldKeys) {
      held[MODIFIERS[key]] = false;
      keyEvent('keyup', document.activeElement || element, key, held);
    }
    return null;
  }

  // ---- input action sequences ---------------------------------------------------------------

  // Kept between calls, as a device keeps its keys and buttons pressed.
  const input = {
    held: { shiftKey: false, ctrlKey: false, altKey: false, metaKey: false },
    keys: new Set(),
    x: 0,
    y: 0,
    buttons: new Set(),
    downTarget: null,
    lastClick: { time: 0, x: -1, y: -1, count: 0 },
  };

  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const keyTarget = () => document.activeElement || document.body;

  function pointAt(action) {
    const dx = Number(action.x || 0);
    const dy = Number(action.y || 0);
    if (!Number.isFinite(dx) || !Number.isFinite(dy)) fail('invalid argument', 'x and y must be numbers');
    const origin = action.origin === undefined ? 'viewport' : action.origin;
    let x;
    let y;
    if (origin === 'viewport') {
      x = dx;
      y = dy;
    } else if (origin === 'pointer') {
      x = input.x + dx;
      y = input.y + dy;
    } else if (origin && typeof origin === 'object' && typeof origin[ELEMENT_KEY] === 'string') {
      const element = lookup(origin[ELEMENT_KEY]);
      const centre = inViewCenter(element);
      if (!centre) fail('move target out of bounds', describe(element) + ' is not in view');
      x = centre.x + dx;
      y = centre.y + dy;
    } else {
      fail('invalid argument', 'unknown pointer origin');
    }
    x = Math.floor(x);
    y = Math.floor(y);
    if (x < 0 || y < 0 || x >= window.innerWidth || y >= window.innerHeight) {
      fail('move target out of bounds', 'the point (' + x + ', ' + y + ') lies outside the view');
    }
    return { x, y };
  }

  function pointerTarget() {
    return document.elementFromPoint(input.x, input.y) || document.documentElement;
  }

  function pointerMove(action) {
    const before = pointerTarget();
    const point = pointAt(action);
    input.x = point.x;
    input.y = point.y;
    const after = pointerTarget();
    const pressed = input.buttons.size ? 1 : 0;
    if (after !== before) {
      mouse('pointerout', before, point, { buttons: pressed });
      mouse('mouseout', before, point, { buttons: pressed });
      mouse('pointerover', after, point, { buttons: pressed });
      mouse('mouseover', after, point, { buttons: pressed });
    }
    mouse('pointermove', after, point, { buttons: pressed });
    mouse('mousemove', after, point, { buttons: pressed });
  }

  function pointerDown(action) {
    const button = Number(action.button || 0);
    const target = pointerTarget();
    const point = { x: input.x, y: input.y };
    input.buttons.add(button);
    input.downTarget = target;
    const modifiers = { ...input.held, button, buttons: 1 << button };
    if (mouse('pointerdown', target, point, modifiers) && mouse('mousedown', target, point, modifiers) && button === 0) {
      const focusable = focusableFrom(target);
      if (focusable) {
        if (document.activeElement !== focusable) focusable.focus({ preventScroll: true });
      } else if (document.activeElement && document.activeElement !== document.body) {
        document.activeElement.blur();
      }
    }
    if (button === 2) mouse('contextmenu', target, point, modifiers);
  }

  function pointerUp(action) {
    const button = Number(action.button || 0);
    if (!input.buttons.has(button)) return;
    input.buttons.delete(button);
    const target = pointerTarget();
    const point = { x: input.x, y: input.y };
    const modifiers = { ...input.held, button, buttons: 0 };
    mouse('pointerup', target, point, modifiers);
    mouse('mouseup', target, point, modifiers);
    const down = input.downTarget;
    input.downTarget = null;
    if (!down || !(down === target || down.contains(target) || target.contains(down))) return;
    const clickTarget = down.contains(target) ? target : down;
    if (button !== 0) {
      mouse('auxclick', clickTarget, point, modifiers);
      return;
    }
    const now = Date.now();
    const last = input.lastClick;
    const count = now - last.time < 500 && last.x === point.x && last.y === point.y ? last.count + 1 : 1;
    input.lastClick = { time: now, x: point.x, y: point.y, count };
    mouse('click', clickTarget, point, { ...modifiers, detail: count });
    if (count === 2) mouse('dblclick', clickTarget, point, { ...modifiers, detail: 2 });
  }

  function scrollable(node) {
    for (let n = node; n && n instanceof Element; n = parentOf(n)) {
      const style = getComputedStyle(n);
      if (/(auto|scroll)/.test(style.overflowY + style.overflowX) &&
        (n.scrollHeight > n.clientHeight || n.scrollWidth > n.clientWidth)) return n;
    }
    return null;
  }

  function wheelScroll(action) {
    const point = pointAt(action);
    input.x = point.x;
    input.y = point.y;
    const target = pointerTarget();
    const deltaX = Number(action.deltaX || 0);
    const deltaY = Number(action.deltaY || 0);
    const event = new WheelEvent('wheel', {
      bubbles: true, cancelable: true, composed: true, view: window, clientX: point.x, clientY: point.y,
      deltaX, deltaY, deltaMode: 0, ...input.held,
    });
    if (!target.dispatchEvent(event)) return;
    const box = scrollable(target);
    if (box) box.scrollBy(deltaX, deltaY);
    else window.scrollBy(deltaX, deltaY);
  }

  function keyAction(action) {
    if (typeof action.value !== 'string' || Array.from(action.value).length !== 1) {
      fail('invalid argument', 'a key action needs a single character as its value');
    }
    const key = keyName(action.value, input.held);
    const target = keyTarget();
    if (action.type === 'keyDown') {
      input.keys.add(action.value);
      if (MODIFIERS[key]) {
        input.held[MODIFIERS[key]] = true;
        keyEvent('keydown', target, key, input.held);
      } else if (keyEvent('keydown', target, key, input.held)) {
        keyDownDefault(target, key, input.held);
      }
    } else {
      if (!input.keys.has(action.value)) return;
      input.keys.delete(action.value);
      if (MODIFIERS[key]) input.held[MODIFIERS[key]] = false;
      keyEvent('keyup', target, key, input.held);
    }
  }

  const SOURCE_ACTIONS = {
    none: ['pause'],
    key: ['pause', 'keyDown', 'keyUp'],
    pointer: ['pause', 'pointerMove', 'pointerDown', 'pointerUp', 'pointerCancel'],
    wheel: ['pause', 'scroll'],
  };

  async function performActions(sources) {
    if (!Array.isArray(sources)) fail('invalid argument', 'actions must be an array');
    let ticks = 0;
    for (const source of sources) {
      if (!source || typeof source !== 'object' || !SOURCE_ACTIONS[source.type] || !Array.isArray(source.actions)) {
        fail('invalid argument', 'every input source needs a known type and a list of actions');
      }
      if (source.type === 'pointer' && source.parameters && source.parameters.pointerType &&
        source.parameters.pointerType !== 'mouse') {
        fail('unsupported operation', 'only mouse pointers are supported');
      }
      for (const action of source.actions) {
        if (!action || !SOURCE_ACTIONS[source.type].includes(action.type)) {
          fail('invalid argument', 'unknown ' + source.type + ' action ' + (action && action.type));
        }
      }
      ticks = Math.max(ticks, source.actions.length);
    }
    for (let tick = 0; tick < ticks; tick += 1) {
      let duration = 0;
      for (const source of sources) {
        const action = source.actions[tick];
        if (!action) continue;
        if (action.duration !== undefined) duration = Math.max(duration, Number(action.duration) || 0);
        switch (action.type) {
          case 'keyDown':
          case 'keyUp':
            keyAction(action);
            break;
          case 'pointerMove':
            pointerMove(action);
            break;
          case 'pointerDown':
            pointerDown(action);
            break;
          case 'pointerUp':
          case 'pointerCancel':
            pointerUp(action);
            break;
          case 'scroll':
            wheelScroll(action);
            break;
          default:
            break;
        }
      }
      if (duration > 0) await sleep(Math.min(duration, 10_000));
    }
    return null;
  }

  function releaseActions() {
    for (const button of Array.from(input.buttons)) pointerUp({ button });
    for (const value of Array.from(input.keys).reverse()) keyAction({ type: 'keyUp', value });
    input.lastClick = { time: 0, x: -1, y: -1, count: 0 };
    return null;
  }

  // ---- reading ------------------------------------------------------------------------------

  const BOOLEAN_ATTRIBUTES = new Set([
    'allowfullscreen', 'async', 'autofocus', 'autoplay', 'checked', 'compact', 'controls', 'declare',
    'default', 'defaultchecked', 'defaultselected', 'defer', 'disabled', 'formnovalidate', 'hidden',
    'indeterminate', 'inert', 'ismap', 'itemscope', 'loop', 'multiple', 'muted', 'nohref', 'nomodule',
    'noresize', 'noshade', 'novalidate', 'nowrap', 'open', 'paused', 'playsinline', 'pubdate',
    'readonly', 'required', 'reversed', 'scoped', 'seamless', 'seeking', 'selected', 'truespeed',
    'typemustmatch', 'willvalidate',
  ]);

  function attribute(element, name) {
    if (BOOLEAN_ATTRIBUTES.has(name.toLowerCase())) return element.hasAttribute(name) ? 'true' : null;
    return element.getAttribute(name);
  }

  function property(element, name) {
    let value;
    try {
      value = element[name];
    } catch (error) {
      return null;
    }
    try {
      return serialize(value, new Set());
    } catch (error) {
      return null;
    }
  }

  function pageRect(element) {
    const r = element.getBoundingClientRect();
    return { x: r.x + window.scrollX, y: r.y + window.scrollY, width: r.width, height: r.height };
  }

  function viewRect(element) {
    element.scrollIntoView({ block: 'nearest', inline: 'nearest', behavior: 'instant' });
    const r = element.getBoundingClientRect();
    const left = Math.max(0, r.left);
    const top = Math.max(0, r.top);
    const right = Math.min(window.innerWidth, r.right);
    const bottom = Math.min(window.innerHeight, r.bottom);
    return { x: left, y: top, width: Math.max(0, right - left), height: Math.max(0, bottom - top) };
  }

  function isSelected(element) {
    if (element.localName === 'option') return element.selected;
    if (element.localName === 'input' && (element.type === 'checkbox' || element.type === 'radio')) return element.checked;
    return false;
  }

  const IMPLICIT_ROLES = {
    a: (e) => (e.hasAttribute('href') ? 'link' : 'generic'), button: () => 'button', textarea: () => 'textbox',
    select: (e) => (e.multiple ? 'listbox' : 'combobox'), option: () => 'option', ul: () => 'list', ol: () => 'list',
    li: () => 'listitem', h1: () => 'heading', h2: () => 'heading', h3: () => 'heading', h4: () => 'heading',
    h5: () => 'heading', h6: () => 'heading', header: () => 'banner', footer: () => 'contentinfo',
    main: () => 'main', nav: () => 'navigation', section: () => 'region', img: () => 'img', dialog: () => 'dialog',
    input: (e) => ({ checkbox: 'checkbox', radio: 'radio', button: 'button', submit: 'button', reset: 'button',
      range: 'slider', search: 'searchbox', number: 'spinbutton' }[e.type] || 'textbox'),
  };

  function role(element) {
    const explicit = (element.getAttribute('role') || '').trim().split(/\s+/)[0];
    if (explicit) return explicit;
    const implicit = IMPLICIT_ROLES[element.localName];
    return implicit ? implicit(element) : 'generic';
  }

  function label(element) {
    const aria = element.getAttribute('aria-label');
    if (aria && aria.trim()) return aria.trim();
    const by = element.getAttribute('aria-labelledby');
    if (by) {
      const text = by.split(/\s+/).map((id) => document.getElementById(id)).filter(Boolean)
        .map((e) => visibleText(e)).join(' ').trim();
      if (text) return text;
    }
    if (element.labels && element.labels.length) return visibleText(element.labels[0]);
    if (element.getAttribute('alt')) return element.getAttribute('alt');
    return visibleText(element);
  }

  // ---- scripts ------------------------------------------------------------------------------

  function withTimeout(promise, timeout, message) {
    if (timeout == null) return promise;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Failure('script timeout', message)), timeout);
      promise.then(
        (value) => {
          clearTimeout(timer);
          resolve(value);
        },
        (error) => {
          clearTimeout(timer);
          reject(error);
        },
      );
    });
  }

  async function execute({ script, args, async: isAsync }, timeout) {
    let body;
    try {
      // eslint-disable-next-line no-new-func
      body = new Function(script);
    } catch (error) {
      fail('javascript error', String((error && error.message) || error));
    }
    const values = deserialize(args);
    const limitText = 'the script did not finish within ' + timeout + ' ms';
    let result;
    if (isAsync) {
      result = await withTimeout(
        new Promise((resolve, reject) => {
          const returned = body.apply(window, [...values, resolve]);
          if (returned && typeof returned.then === 'function') returned.then(resolve, reject);
        }),
        timeout,
        limitText,
      );
    } else {
      result = body.apply(window, values);
      if (result && typeof result.then === 'function') result = await withTimeout(Promise.resolve(result), timeout, limitText);
    }
    return serialize(result, new Set());
  }

  // ---- entry --------------------------------------------------------------------------------

  function source() {
    const doctype = document.doctype ? new XMLSerializer().serializeToString(document.doctype) : '';
    return doctype + (document.documentElement ? document.documentElement.outerHTML : '');
  }

  const OPERATIONS = {
    find: (a) => find(a),
    activeElement: () => {
      const active = document.activeElement;
      if (!active) fail('no such element', 'no element has the focus');
      return reference(active);
    },
    shadowRoot: () => fail('no such shadow root', 'the element has no shadow root'),
    selected: (a) => isSelected(lookup(a.element)),
    attribute: (a) => attribute(lookup(a.element), a.name),
    property: (a) => property(lookup(a.element), a.name),
    css: (a) => getComputedStyle(lookup(a.element)).getPropertyValue(a.name),
    text: (a) => visibleText(lookup(a.element)),
    tagName: (a) => lookup(a.element).localName,
    rect: (a) => pageRect(lookup(a.element)),
    viewRect: (a) => viewRect(lookup(a.element)),
    enabled: (a) => !isDisabled(lookup(a.element)),
    displayed: (a) => isDisplayed(lookup(a.element)),
    role: (a) => role(lookup(a.element)),
    label: (a) => label(lookup(a.element)),
    click: (a) => click(lookup(a.element)),
    clear: (a) => clear(lookup(a.element)),
    sendKeys: (a) => sendKeys(lookup(a.element), a.text),
    performActions: (a) => performActions(a.actions),
    releaseActions: () => releaseActions(),
    source: () => source(),
    execute: (a, timeout) => execute(a, timeout),
  };

  async function run(requestText) {
    let reply;
    try {
      const request = parse(requestText);
      const operation = OPERATIONS[request.op];
      if (!operation) fail('unknown command', 'unknown page operation ' + request.op);
      const value = await operation(request.args || {}, request.timeout);
      reply = { ok: true, value: value === undefined ? null : value };
    } catch (error) {
      if (error instanceof Failure) {
        reply = { ok: false, error: error.code, message: error.message };
      } else {
        const message = error && typeof error === 'object' && 'message' in error ? String(error.message) : String(error);
        reply = { ok: false, error: 'javascript error', message };
      }
    }
    try {
      // A success is written as this fixed prefix, the value's own JSON text and "}", so the
      // server can hand the value on without parsing it again (and without reordering its keys).
      if (reply.ok) return '{"ok":true,"value":' + stringify(reply.value) + '}';
      return stringify(reply);
    } catch (error) {
      return stringify({ ok: false, error: 'javascript error', message: 'the result cannot be written as JSON' });
    }
  }

  Object.defineProperty(window, '__QUORVANE_WEBDRIVER__', {
    value: Object.freeze({ run }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();

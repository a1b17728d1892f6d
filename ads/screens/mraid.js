// The MRAID 2.0 interface of the ad web screen, run in the page before it loads.
// window.mraid is what a creative calls; window.mraidbridge carries its commands to the app (as
// "js-call:" navigations of a short-lived frame) and takes the app's change, ready and error
// events. ES5 only.
(function () {
    var win = window;

    var STATES = {
        LOADING: 'loading',
        DEFAULT: 'default',
        RESIZED: 'resized',
        EXPANDED: 'expanded',
        HIDDEN: 'hidden'
    };
    var EVENTS = {
        ERROR: 'error',
        READY: 'ready',
        VIEWABLE_CHANGE: 'viewableChange',
        STATE_CHANGE: 'stateChange',
        SIZE_CHANGE: 'sizeChange'
    };
    var CLOSE_POSITIONS = {
        TOP_LEFT: 'top-left',
        TOP_RIGHT: 'top-right',
        CENTER: 'center',
        BOTTOM_LEFT: 'bottom-left',
        BOTTOM_RIGHT: 'bottom-right',
        TOP_CENTER: 'top-center',
        BOTTOM_CENTER: 'bottom-center'
    };

    var state = STATES.LOADING;
    var viewable = false;
    var placementType = '';
    var screenSize = { width: 0, height: 0 };
    var maxSize = { width: 0, height: 0 };
    var currentPosition = { x: 0, y: 0, width: 0, height: 0 };
    var defaultPosition = null;
    var supportFlags = {};
    var expandProperties = { width: -1, height: -1, useCustomClose: false, isModal: true };
    // The creative gave the expanded size itself: the maximum size no longer overrides it.
    var expandSizeSet = false;
    var resizeProperties = {
        width: -1, height: -1, offsetX: -1, offsetY: -1,
        customClosePosition: CLOSE_POSITIONS.TOP_RIGHT, allowOffscreen: true
    };
    var resizePropertiesSet = false;
    var listeners = {};

    function has(object, key) {
        return Object.prototype.hasOwnProperty.call(object, key);
    }

    function copy(object) {
        var result = {};
        for (var key in object) {
            if (has(object, key)) result[key] = object[key];
        }
        return result;
    }

    function isKnown(table, value) {
        for (var key in table) {
            if (has(table, key) && table[key] === value) return true;
        }
        return false;
    }

    function isNumber(value) {
        return typeof value === 'number' && isFinite(value);
    }

    function broadcast(event, args) {
        var list = (listeners[event] || []).slice(0);
        for (var i = 0; i < list.length; i++) {
            try {
                list[i].apply(win.mraid, args);
            } catch (e) {
                // One creative listener's failure does not keep the event from the others.
            }
        }
    }

    function error(message, action) {
        broadcast(EVENTS.ERROR, [message, action]);
    }

    // Leaves the page as a navigation the app refuses and reads.
    function send(command) {
        var frame = document.createElement('IFRAME');
        frame.setAttribute('src', 'js-call:' + command);
        document.documentElement.appendChild(frame);
        frame.parentNode.removeChild(frame);
        frame = null;
    }

    function urlText(url) {
        return url === undefined || url === null ? '' : String(url);
    }

    // ---- The bridge ------------------------------------------------------------------------

    var bridge = {};

    bridge.close = function () {
        send('close');
    };
    bridge.expand = function (url, width, height, useCustomClose) {
        send('expand?url=' + encodeURIComponent(url) + '&width=' + width + '&height=' + height +
             '&useCustomClose=' + (useCustomClose ? 'true' : 'false'));
    };
    bridge.resize = function (properties) {
        send('resize?width=' + properties.width + '&height=' + properties.height +
             '&offsetX=' + properties.offsetX + '&offsetY=' + properties.offsetY +
             '&customClosePosition=' + properties.customClosePosition +
             '&allowOffscreen=' + (properties.allowOffscreen ? 'true' : 'false'));
    };
    bridge.open = function (url) {
        send('open?url=' + encodeURIComponent(url));
    };
    bridge.playVideo = function (url) {
        send('playVideo?url=' + encodeURIComponent(url));
    };
    bridge.useCustomClose = function (flag) {
        send('useCustomClose?useCustomClose=' + (flag ? 'true' : 'false'));
    };

    var changeHandlers = {
        state: function (value) {
            var previous = state;
            state = value;
            if (!(previous === STATES.LOADING && value === STATES.DEFAULT)) {
                broadcast(EVENTS.STATE_CHANGE, [state]);
            }
        },
        viewable: function (value) {
            // The app sends the flag as text; "false" must not read as true.
            viewable = value === true || value === 'true';
            broadcast(EVENTS.VIEWABLE_CHANGE, [viewable]);
        },
        expandProperties: function (value) {
            for (var key in value) {
                if (has(value, key)) expandProperties[key] = value[key];
            }
        },
        placementType: function (value) {
            placementType = value;
        },
        screenSize: function (value) {
            screenSize = copy(value);
        },
        currentPosition: function (value) {
            currentPosition = copy(value);
            if (defaultPosition === null) defaultPosition = copy(value);
            broadcast(EVENTS.SIZE_CHANGE, [currentPosition.width, currentPosition.height]);
        },
        maxSize: function (value) {
            maxSize = copy(value);
            if (!expandSizeSet) {
                expandProperties.width = maxSize.width;
                expandProperties.height = maxSize.height;
            }
        },
        support: function (value) {
            supportFlags = copy(value);
        }
    };

    bridge.fireChangeEvent = function (properties) {
        for (var key in properties) {
            if (has(properties, key) && has(changeHandlers, key)) changeHandlers[key](properties[key]);
        }
    };
    bridge.fireReadyEvent = function () {
        broadcast(EVENTS.READY, []);
    };
    bridge.fireErrorEvent = function (message, action) {
        error(message, action);
    };

    // ---- The interface ---------------------------------------------------------------------

    var mraid = {};
    mraid.VERSION = '2.0';
    mraid.STATES = STATES;
    mraid.EVENTS = EVENTS;
    mraid.CLOSE_POSITIONS = CLOSE_POSITIONS;

    mraid.getVersion = function () {
        return mraid.VERSION;
    };

    mraid.addEventListener = function (event, listener) {
        if (!isKnown(EVENTS, event)) {
            error('Unknown event: ' + event, 'addEventListener');
            return;
        }
        if (typeof listener !== 'function') {
            error('A listener must be a function', 'addEventListener');
            return;
        }
        if (!listeners[event]) listeners[event] = [];
        for (var i = 0; i < listeners[event].length; i++) {
            if (listeners[event][i] === listener) return;
        }
        listeners[event].push(listener);
    };

    // Without a listener, every listener of the event goes.
    mraid.removeEventListener = function (event, listener) {
        if (!isKnown(EVENTS, event)) {
            error('Unknown event: ' + event, 'removeEventListener');
            return;
        }
        if (listener === undefined) {
            delete listeners[event];
            return;
        }
        var list = listeners[event] || [];
        for (var i = 0; i < list.length; i++) {
            if (list[i] === listener) {
                list.splice(i, 1);
                return;
            }
        }
    };

    mraid.getState = function () {
        return state;
    };
    mraid.isViewable = function () {
        return viewable;
    };
    mraid.getPlacementType = function () {
        return placementType;
    };
    mraid.getScreenSize = function () {
        return copy(screenSize);
    };
    mraid.getMaxSize = function () {
        return copy(maxSize);
    };
    mraid.getCurrentPosition = function () {
        return copy(currentPosition);
    };
    mraid.getDefaultPosition = function () {
        return copy(defaultPosition || currentPosition);
    };
    mraid.supports = function (feature) {
        return has(supportFlags, feature) && supportFlags[feature] === true;
    };

    mraid.getExpandProperties = function () {
        return copy(expandProperties);
    };
    mraid.setExpandProperties = function (properties) {
        var action = 'setExpandProperties';
        if (typeof properties !== 'object' || properties === null) {
            error('Expand properties must be an object', action);
            return;
        }
        for (var key in properties) {
            if (!has(properties, key)) continue;
            var value = properties[key];
            if (key === 'width' || key === 'height') {
                if (!isNumber(value) || value < 0) {
                    error(key + ' must be a number of at least 0', action);
                    return;
                }
            } else if (key === 'useCustomClose' || key === 'isModal') {
                if (typeof value !== 'boolean') {
                    error(key + ' must be a boolean', action);
                    return;
                }
            } else {
                error('Unknown expand property: ' + key, action);
                return;
            }
        }
        for (var name in properties) {
            if (!has(properties, name)) continue;
            expandProperties[name] = properties[name];
            if (name === 'width' || name === 'height') expandSizeSet = true;
        }
    };

    mraid.getResizeProperties = function () {
        return copy(resizeProperties);
    };
    mraid.setResizeProperties = function (properties) {
        var action = 'setResizeProperties';
        if (typeof properties !== 'object' || properties === null) {
            error('Resize properties must be an object', action);
            return;
        }
        for (var key in properties) {
            if (!has(properties, key)) continue;
            var value = properties[key];
            if (key === 'width' || key === 'height') {
                if (!isNumber(value) || value < 50) {
                    error(key + ' must be a number of at least 50', action);
                    return;
                }
            } else if (key === 'offsetX' || key === 'offsetY') {
                if (!isNumber(value)) {
                    error(key + ' must be a number', action);
                    return;
                }
            } else if (key === 'customClosePosition') {
                if (!isKnown(CLOSE_POSITIONS, value)) {
                    error('Unknown close position: ' + value, action);
                    return;
                }
            } else if (key === 'allowOffscreen') {
                if (typeof value !== 'boolean') {
                    error(key + ' must be a boolean', action);
                    return;
                }
            } else {
                error('Unknown resize property: ' + key, action);
                return;
            }
        }
        for (var name in properties) {
            if (has(properties, name)) resizeProperties[name] = properties[name];
        }
        resizePropertiesSet = true;
    };

    mraid.getOrientationProperties = function () {
        return { allowOrientationChange: false, forceOrientation: 'none' };
    };
    mraid.setOrientationProperties = function () {
        error('not supported', 'setOrientationProperties');
    };
    mraid.createCalendarEvent = function () {
        error('not supported', 'createCalendarEvent');
    };
    mraid.storePicture = function () {
        error('not supported', 'storePicture');
    };

    mraid.close = function () {
        if (state === STATES.HIDDEN) {
            error('The ad is hidden', 'close');
            return;
        }
        bridge.close();
    };

    mraid.expand = function (url) {
        if (state === STATES.EXPANDED) {
            error('The ad is already expanded', 'expand');
            return;
        }
        bridge.expand(urlText(url), expandProperties.width, expandProperties.height, expandProperties.useCustomClose);
    };

    mraid.resize = function () {
        if (state === STATES.EXPANDED) {
            error('An expanded ad cannot be resized', 'resize');
            return;
        }
        if (!resizePropertiesSet) {
            error('Set the resize properties first', 'resize');
            return;
        }
        bridge.resize(resizeProperties);
    };

    mraid.open = function (url) {
        var text = urlText(url);
        if (text === '') {
            error('open needs a URL', 'open');
            return;
        }
        bridge.open(text);
    };

    mraid.playVideo = function (url) {
        bridge.playVideo(urlText(url));
    };

    mraid.useCustomClose = function (flag) {
        if (typeof flag !== 'boolean') {
            error('useCustomClose needs a boolean', 'useCustomClose');
            return;
        }
        expandProperties.useCustomClose = flag;
        bridge.useCustomClose(flag);
    };

    win.mraidbridge = bridge;
    win.mraid = mraid;
})();

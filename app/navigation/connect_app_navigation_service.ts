// Placeholder of the main window's navigation service: routes come with
// navigation; the providers already hand it to the screens.
export class ConnectAppNavigationService {}

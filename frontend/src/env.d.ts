// Values that the build defines from the product's identity (vite.config.ts).
declare const __TARVO_PRODUCT_NAME__: string;
declare const __TARVO_VERSION__: string;
declare const __TARVO_IDENTIFIER__: string;
